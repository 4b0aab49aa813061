/* SPDX-License-Identifier: MIT */
// The control transfers of a USB capture (a pcap file of link type 220, as
// usbmon records them, or 249, as USBPcap records them on Windows), paired
// submit with completion, in the order the host submitted them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dervo::usb::replay {

inline constexpr int kLinkUsbLinuxMmapped = 220;
inline constexpr int kLinkUsbPcap = 249;

struct CapturedTransfer {
  uint32_t request = 0;       // bRequest: one of the transport's request codes
  bool in = false;            // device to host
  std::vector<uint8_t> data;  // the bytes sent (out) or received (in)
  int64_t status = 0;         // 0 when the transfer succeeded
  uint64_t timeUs = 0;        // when the host submitted it, in microseconds
  uint64_t doneUs = 0;        // when it completed
  uint32_t device = 0;        // bus << 16 | address
};

// Reads `path`; false with the reason in `why` when it is not a capture this
// reads, or is damaged. Only the vendor control transfers of the first device
// that carries one are kept: a capture of a whole bus holds other devices too.
bool ReadCapture(const std::string& path, std::vector<CapturedTransfer>& transfers, std::string& why);

// "AV/C command out", "status in", ...: a transfer in words, for reasons.
std::string DescribeRequest(uint32_t request, bool in);
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace dervo::usb::replay
