/* SPDX-License-Identifier: MIT */
// The session's capture: with DERVO_USB_RECORD naming a file, every control
// transfer of every backend is written to it as usbmon records a transfer on
// the bus (pcap, link type 220, LINKTYPE_USB_LINUX_MMAPPED), so that the
// tools that read a capture of the bus read it too. Each transfer is a
// submit packet ('S') and a complete packet ('C') with the same URB id, and
// the file is flushed after each, so that a crash or a recorder that hangs
// leaves every transfer up to then. With DERVO_USB_RECORD_REDACT=1 the title
// texts in the frames are replaced by a marker of the same length.
//
// The file is opened as the trace file is (a regular file, no symbolic link
// followed, created with mode 0600) and started afresh; a file that cannot be
// opened leaves the capture off, and standard error says why, once. Built
// without libpcap (the Windows DLL) the capture is always off.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace dervo::usb {

using CaptureClock = std::chrono::system_clock;

// One control transfer as the registry saw it.
struct CapturedTransfer {
  uint32_t handle = 0;
  bool toDevice = false;
  uint32_t request = 0;
  uint32_t asked = 0;  // the bytes sent, or the room offered for an answer
  const uint8_t* bytes = nullptr;
  uint32_t count = 0;  // the bytes moved
  bool ok = false;
  CaptureClock::time_point started;
  CaptureClock::time_point finished;
};

// Reads DERVO_USB_RECORD and DERVO_USB_RECORD_REDACT again. The same settings
// keep the open capture going: a host that enumerates and opens again still
// writes one capture of its whole session.
void ConfigureCapture();
void CaptureTransfer(const CapturedTransfer& transfer);

// The two packets of `transfer`, each a 64-byte usbmon header and the data
// it carries, exactly as they are written.
std::array<std::vector<uint8_t>, 2> UsbmonPackets(const CapturedTransfer& transfer, uint64_t urbId);

// The marker that stands for each title byte of a redacted capture.
inline constexpr uint8_t kRedactedByte = '*';
// Replaces the title text that an AV/C frame (a READ INFO BLOCK answer or a
// WRITE INFO BLOCK command on a title list's text block) carries.
void RedactTitles(uint8_t* frame, uint32_t count);

}  // namespace dervo::usb
