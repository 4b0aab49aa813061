// SPDX-License-Identifier: MIT
#include "capture_writer.h"

#include <pcap/pcap.h>
#include <pcap/usb.h>

#include <cstring>

namespace dervo::test {

namespace {

using usb::replay::CapturedTransfer;

// Splits the microsecond count into seconds and a remainder, so 2500000 becomes 2 s and 500000 us.
// The captured and the original length are equal, which marks the packet as complete rather than
// cut off.
void Dump(pcap_dumper_t* dumper, uint64_t timeUs, const std::vector<uint8_t>& packet) {
  pcap_pkthdr header{};
  header.ts.tv_sec = static_cast<time_t>(timeUs / 1000000);
  header.ts.tv_usec = static_cast<suseconds_t>(timeUs % 1000000);
  header.caplen = header.len = static_cast<uint32_t>(packet.size());
  pcap_dump(reinterpret_cast<u_char*>(dumper), &header, packet.data());
}

// The eight setup bytes of a vendor request to the interface; bit 7 of the first byte is the
// direction. Value and index stay zero. The length goes low byte first, so 300 bytes end the
// packet with 2C 01.
std::vector<uint8_t> Setup(const CapturedTransfer& t) {
  const size_t length = t.data.size();
  return {static_cast<uint8_t>(t.in ? 0xC1 : 0x41), static_cast<uint8_t>(t.request),  0, 0, 0, 0,
          static_cast<uint8_t>(length & 0xFF),      static_cast<uint8_t>(length >> 8)};
}

// Writes the submit and the completion as two packets. Both carry the same id, which is what ties
// them together for a reader.
void Mmapped(pcap_dumper_t* dumper, uint64_t id, const CapturedTransfer& t) {
  pcap_usb_header_mmapped h{};
  h.id = id;
  // usbmon's number for a control transfer.
  h.transfer_type = 2;
  h.endpoint_number = t.in ? 0x80 : 0x00;
  h.device_address = 5;
  h.bus_id = 1;
  // The submit: the setup packet, and the data of an OUT transfer.
  h.event_type = 'S';
  // In usbmon a zero flag means that the setup bytes, or the data, are present; any other
  // character says why they are absent.
  h.setup_flag = 0;
  h.data_flag = t.in || t.data.empty() ? '<' : 0;
  // The Linux EINPROGRESS, negated: a submitted transfer has no result yet.
  h.status = -115;
  h.urb_len = static_cast<uint32_t>(t.data.size());
  // Counts only the bytes that follow the header in this packet, whereas urb_len keeps the size of
  // the whole transfer.
  h.data_len = t.in ? 0 : static_cast<uint32_t>(t.data.size());
  h.ts_sec = static_cast<int64_t>(t.timeUs / 1000000);
  h.ts_usec = static_cast<int32_t>(t.timeUs % 1000000);
  const auto setup = Setup(t);
  std::vector<uint8_t> packet(sizeof h);
  std::memcpy(packet.data(), &h, sizeof h);
  // The setup bytes lie at offset 40 of the header. They are copied after the header, which would
  // otherwise overwrite them with zeros.
  std::memcpy(packet.data() + 40, setup.data(), 8);
  if (!t.in) packet.insert(packet.end(), t.data.begin(), t.data.end());
  Dump(dumper, t.timeUs, packet);
  // The completion: the status, and the data of an IN transfer.
  h.event_type = 'C';
  h.setup_flag = '-';
  h.data_flag = t.in && !t.data.empty() ? 0 : '>';
  h.status = static_cast<int32_t>(t.status);
  h.data_len = t.in ? static_cast<uint32_t>(t.data.size()) : 0;
  packet.assign(sizeof h, 0);
  std::memcpy(packet.data(), &h, sizeof h);
  if (t.in) packet.insert(packet.end(), t.data.begin(), t.data.end());
  Dump(dumper, t.timeUs + 100, packet);
}

// Writes the low byte first whatever the host's byte order: 28 in two bytes is 1C 00. The caller
// provides the room.
void Put(std::vector<uint8_t>& p, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> UsbPcapPacket(uint64_t irp, uint32_t status, bool fromDevice, bool in, uint8_t stage,
                                   const std::vector<uint8_t>& data) {
  // The 27 bytes common to USBPcap records and the control stage byte. The fields are packed, some
  // at odd offsets, so they are placed one by one instead of through a struct.
  std::vector<uint8_t> p(28, 0);
  Put(p, 0, 28, 2);
  Put(p, 2, irp, 8);
  Put(p, 10, status, 4);
  Put(p, 14, 0x0008, 2);  // URB_FUNCTION_CONTROL_TRANSFER
  p[16] = fromDevice ? 1 : 0;
  Put(p, 17, 1, 2);
  Put(p, 19, 5, 2);
  p[21] = in ? 0x80 : 0x00;
  p[22] = 2;
  Put(p, 23, data.size(), 4);
  p[27] = stage;
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// Stage 0 is the setup, 1 the data, 3 the completion. An OUT transfer with data makes three
// packets, at 0, 10 and 100 us; others make two, and IN data travels in the completion.
void UsbPcap(pcap_dumper_t* dumper, uint64_t irp, const CapturedTransfer& t) {
  Dump(dumper, t.timeUs, UsbPcapPacket(irp, 0, false, t.in, 0, Setup(t)));
  if (!t.in && !t.data.empty()) Dump(dumper, t.timeUs + 10, UsbPcapPacket(irp, 0, false, false, 1, t.data));
  Dump(dumper, t.timeUs + 100,
       UsbPcapPacket(irp, static_cast<uint32_t>(t.status), true, t.in, 3, t.in ? t.data : std::vector<uint8_t>()));
}

}  // namespace

bool WriteCapture(const std::string& path, int linkType, const std::vector<CapturedTransfer>& transfers) {
  // The handle only supplies the link type and the snapshot length: the largest control transfer,
  // 65535 bytes, behind a 64-byte usbmon header.
  pcap_t* dead = pcap_open_dead(linkType, 65535 + 64);
  if (dead == nullptr) return false;
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  if (dumper == nullptr) {
    pcap_close(dead);
    return false;
  }
  uint64_t id = 0xFFFF8880'00001000u;
  for (const auto& t : transfers) {
    if (linkType == usb::replay::kLinkUsbPcap) {
      UsbPcap(dumper, id, t);
    } else {
      Mmapped(dumper, id, t);
    }
    // Each transfer gets its own id, so that its packets are not paired with those of another.
    id += 0x40;
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
  return true;
}

}  // namespace dervo::test
