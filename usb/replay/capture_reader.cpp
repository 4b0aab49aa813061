// SPDX-License-Identifier: MIT
#include "usb/replay/capture_reader.h"

#include <pcap/pcap.h>
#include <pcap/usb.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "DervoUSB.h"

namespace dervo::usb::replay {

namespace {

// Bounds on what a hostile file may make this hold.
constexpr size_t kMaxTransfers = 1000000;
// Counts transfers submitted and not yet completed. Without a bound, a capture that lacks its
// completions would keep adding entries to the pending map until the file ends.
constexpr size_t kMaxPending = 4096;
constexpr size_t kMaxTransferBytes = 0xFFFF;  // wLength is 16 bits

constexpr uint8_t kTransferControl = 2;
// The type sits in bits 5 and 6 of the setup packet's first byte, and bit 7 is the direction, so
// the mask must leave bit 7 out: 0x40 (out) and 0xC0 (in) both give 0x40 under 0x60.
constexpr uint8_t kTypeVendor = 0x40;
constexpr uint8_t kTypeMask = 0x60;

bool IsOurRequest(uint8_t request) {
  return request == DERVO_REQUEST_AVC_COMMAND || request == DERVO_REQUEST_AVC_RESPONSE ||
         request == DERVO_REQUEST_STATUS || request == DERVO_REQUEST_VCOM;
}

// The order number is given at submit and travels with the transfer, so the submit order survives
// completions that arrive in another order.
struct Pending {
  CapturedTransfer transfer;
  size_t order = 0;
};

// Collects transfers as their packets come, in submit order.
class Pairing {
 public:
  // A submit with its setup packet; false when too many are open at once.
  bool Submit(uint64_t id, uint32_t device, const uint8_t setup[8], uint64_t timeUs, std::string& why) {
    // A transfer that is passed over here leaves no entry. Data and Complete then find nothing
    // under its id and return true as well, so foreign traffic does not fail the capture.
    if ((setup[0] & kTypeMask) != kTypeVendor || !IsOurRequest(setup[1])) return true;  // not ours
    if (pending_.size() >= kMaxPending) {
      why = "more than " + std::to_string(kMaxPending) + " transfers open at once";
      return false;
    }
    Pending p;
    p.transfer.request = setup[1];
    p.transfer.in = (setup[0] & 0x80) != 0;
    p.transfer.timeUs = timeUs;
    p.transfer.device = device;
    p.order = next_++;
    // An id that is still pending is overwritten and its earlier transfer is lost. That leaves a
    // gap in the order numbers, which does no harm because only their relative order is used.
    pending_[id] = std::move(p);
    return true;
  }
  // Data that belongs to an open transfer (the OUT data of a submit, the IN
  // data of a completion); false when it would exceed a control transfer.
  bool Data(uint64_t id, const uint8_t* bytes, size_t count, std::string& why) {
    // An unknown id belongs to a transfer that Submit passed over, or to one submitted before the
    // capture began.
    auto it = pending_.find(id);
    if (it == pending_.end() || count == 0) return true;
    auto& data = it->second.transfer.data;
    // The limit is on the sum, since a transfer's data may arrive in several packets: 65,000 bytes
    // held and 600 more make 65,600, over 65,535, and are refused before anything is appended.
    if (data.size() + count > kMaxTransferBytes) {
      why = "a control transfer of more than " + std::to_string(kMaxTransferBytes) + " bytes";
      return false;
    }
    data.insert(data.end(), bytes, bytes + count);
    return true;
  }
  // Moves the entry from pending_ to done_, keyed by its submit order. If A (order 0) and B (order
  // 1) are submitted and B completes first, done_ still yields A before B.
  bool Complete(uint64_t id, int64_t status, uint64_t timeUs, std::string& why) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return true;  // a completion whose submit is not in the capture
    // Counts the completed transfers of all devices, including those that Finish drops later.
    if (done_.size() >= kMaxTransfers) {
      why = "more than " + std::to_string(kMaxTransfers) + " transfers";
      return false;
    }
    it->second.transfer.status = status;
    it->second.transfer.doneUs = timeUs;
    done_.emplace(it->second.order, std::move(it->second));
    pending_.erase(it);
    return true;
  }
  // Transfers never completed (the capture ended first) are left out.
  std::vector<CapturedTransfer> Finish() {
    std::vector<CapturedTransfer> out;
    std::optional<uint32_t> device;
    // done_ is walked in submit order, so the device kept is that of the earliest submitted
    // transfer that completed. The data is moved out, so this is to be called once, after the last
    // packet.
    for (auto& [order, p] : done_) {
      if (!device) device = p.transfer.device;
      if (p.transfer.device == *device) out.push_back(std::move(p.transfer));
    }
    return out;
  }

 private:
  std::map<uint64_t, Pending> pending_;
  std::map<size_t, Pending> done_;
  size_t next_ = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The upper half is widened before the shift: a uint16_t would be promoted to a signed int, which
// a shift by 16 can overflow. The bytes 78 56 34 12 give 0x5678 | 0x1234 << 16, which is
// 0x12345678.
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// One packet of link type 220; libpcap has put its header in host order.
bool Mmapped(Pairing& pairing, const uint8_t* bytes, size_t length, uint64_t timeUs, std::string& why) {
  pcap_usb_header_mmapped h;
  // Must come before the subtraction further down: length - sizeof h is unsigned and would wrap
  // for a shorter packet.
  if (length < sizeof h) {
    why = "shorter than its " + std::to_string(sizeof h) + "-byte header";
    return false;
  }
  std::memcpy(&h, bytes, sizeof h);
  // Other transfer types leave before the truncation check, so a bulk packet that was cut short
  // does not make the capture unreadable.
  if (h.transfer_type != kTransferControl) return true;
  const size_t dataLength = h.data_len;
  if (dataLength > length - sizeof h) {
    why = "holds " + std::to_string(length - sizeof h) + " data bytes of the " + std::to_string(dataLength) +
          " its header counts (truncated)";
    return false;
  }
  // In usbmon's header a flag of zero means that the data, or the setup packet, is present. Any
  // other value is a character that tells why it is absent.
  const uint8_t* data = h.data_flag == 0 ? bytes + sizeof h : nullptr;
  const uint32_t device = static_cast<uint32_t>(h.bus_id) << 16 | h.device_address;
  if (h.event_type == 'S') {
    if (h.setup_flag != 0) return true;
    // The setup packet lies at offset 40 of the usbmon header. Submit has to come before Data,
    // which ignores an id that has no entry.
    if (!pairing.Submit(h.id, device, bytes + 40, timeUs, why)) return false;
    return data == nullptr || pairing.Data(h.id, data, dataLength, why);
  }
  if (h.event_type == 'C' || h.event_type == 'E') {
    // The bytes read come with the completion of an IN transfer, and must be stored before
    // Complete takes the entry out of pending_. The direction test keeps an OUT completion from
    // adding to the data its submit already gave.
    if (data != nullptr && (h.endpoint_number & 0x80) != 0 && !pairing.Data(h.id, data, dataLength, why)) return false;
    // An error event whose status is 0 is stored as -1, because a status of 0 would count as
    // success in a replay.
    return pairing.Complete(h.id, h.event_type == 'E' && h.status == 0 ? -1 : h.status, timeUs, why);
  }
  return true;
}

// One packet of link type 249: a packed little-endian header.
bool UsbPcap(Pairing& pairing, const uint8_t* bytes, size_t length, uint64_t timeUs, std::string& why) {
  if (length < 27) {
    why = "shorter than the 27-byte header";
    return false;
  }
  const size_t headerLength = Le16(bytes);
  // The lower bound keeps the fixed offsets below inside the header, and the upper one keeps
  // length - headerLength from wrapping.
  if (headerLength < 27 || headerLength > length) {
    why = "a header length of " + std::to_string(headerLength) + " in a packet of " + std::to_string(length) + " bytes";
    return false;
  }
  const uint64_t irp = Le64(bytes + 2);
  const uint32_t status = Le32(bytes + 10);
  const bool fromDevice = (bytes[16] & 1) != 0;
  const uint32_t device = static_cast<uint32_t>(Le16(bytes + 17)) << 16 | Le16(bytes + 19);
  const bool endpointIn = (bytes[21] & 0x80) != 0;
  if (bytes[22] != kTransferControl) return true;
  // The stage is the byte at offset 27, which only control transfers have, so their header needs
  // at least 28 bytes where 27 do for the others.
  if (headerLength < 28) {
    why = "a control transfer's header of " + std::to_string(headerLength) + " bytes, without its stage";
    return false;
  }
  const size_t dataLength = Le32(bytes + 23);
  if (dataLength > length - headerLength) {
    why = "holds " + std::to_string(length - headerLength) + " data bytes of the " + std::to_string(dataLength) +
          " its header counts (truncated)";
    return false;
  }
  const uint8_t stage = bytes[27];
  const uint8_t* data = bytes + headerLength;
  // The host's setup stage carries the 8 setup bytes, with any OUT data behind them: a dataLength
  // of 12 is the setup packet and 4 bytes of data. A dataLength of 8 adds no data.
  if (stage == 0 && !fromDevice) {
    if (dataLength < 8) {
      why = "a setup stage of " + std::to_string(dataLength) + " bytes, not 8";
      return false;
    }
    if (!pairing.Submit(irp, device, data, timeUs, why)) return false;
    return pairing.Data(irp, data + 8, dataLength - 8, why);
  }
  if (stage == 1 && !fromDevice) return pairing.Data(irp, data, dataLength, why);
  if (fromDevice) {
    // Data goes first, since Complete removes the entry. A packet from the device with stage 1
    // only adds its data and leaves the transfer open. Of two completing packets for one id, the
    // second finds no entry and changes nothing.
    if (endpointIn && !pairing.Data(irp, data, dataLength, why)) return false;
    if (stage == 3 || stage == 2) return pairing.Complete(irp, status, timeUs, why);
  }
  return true;
}

}  // namespace

// `transfers` is assigned only on success, so a failed read leaves the caller's vector as it was.
// Each return after a successful open has to close the pcap handle first.
bool ReadCapture(const std::string& path, std::vector<CapturedTransfer>& transfers, std::string& why) {
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pcap = pcap_open_offline(path.c_str(), error);
  if (pcap == nullptr) {
    why = "capture " + path + ": " + std::string(error, strnlen(error, sizeof error));
    return false;
  }
  const int link = pcap_datalink(pcap);
  if (link != kLinkUsbLinuxMmapped && link != kLinkUsbPcap) {
    why = "capture " + path + ": link type " + std::to_string(link) +
          ", not a USB capture (220 from usbmon or 249 from USBPcap)";
    pcap_close(pcap);
    return false;
  }
  Pairing pairing;
  pcap_pkthdr* header = nullptr;
  const u_char* bytes = nullptr;
  size_t packet = 0;
  int result = 0;
  // The result is 1 for each packet read. A savefile's end gives another negative value than
  // PCAP_ERROR, so the check after the loop can tell a finished file from a damaged one.
  while ((result = pcap_next_ex(pcap, &header, &bytes)) == 1) {
    ++packet;
    const uint64_t timeUs =
        static_cast<uint64_t>(header->ts.tv_sec) * 1000000u + static_cast<uint64_t>(header->ts.tv_usec);
    std::string packetWhy;
    // caplen is the number of bytes the file holds for the packet. The header's len may be larger
    // when the packet was cut at capture, and reading that far would run past the buffer.
    const bool ok = link == kLinkUsbLinuxMmapped ? Mmapped(pairing, bytes, header->caplen, timeUs, packetWhy)
                                                 : UsbPcap(pairing, bytes, header->caplen, timeUs, packetWhy);
    if (!ok) {
      why = "capture " + path + ": packet " + std::to_string(packet) + ": " + packetWhy;
      pcap_close(pcap);
      return false;
    }
  }
  if (result == PCAP_ERROR) {
    why = "capture " + path + ": after packet " + std::to_string(packet) + ": " + pcap_geterr(pcap);
    pcap_close(pcap);
    return false;
  }
  pcap_close(pcap);
  transfers = pairing.Finish();
  return true;
}

std::string DescribeRequest(uint32_t request, bool in) {
  switch (request) {
    case DERVO_REQUEST_AVC_COMMAND:
      return "AV/C command out";
    case DERVO_REQUEST_AVC_RESPONSE:
      return "AV/C answer in";
    case DERVO_REQUEST_STATUS:
      return "status in";
    case DERVO_REQUEST_VCOM:
      return in ? "Vcom in" : "Vcom out";
    default:
      break;
  }
  char text[40];
  std::snprintf(text, sizeof text, "request %02X %s", request & 0xFFu, in ? "in" : "out");
  return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "(no bytes)";
  std::string out;
  char two[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += two;
    // Long data is cut after the 64th byte, and only if more follow: 64 bytes are printed in full,
    // while 65 give 64 pairs and then " ... (65 bytes)".
    if (i == 63 && bytes.size() > 64) {
      out += " ... (" + std::to_string(bytes.size()) + " bytes)";
      break;
    }
  }
  return out;
}

}  // namespace dervo::usb::replay
