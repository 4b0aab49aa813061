// SPDX-License-Identifier: MIT
#include "usb/capture.h"

#include <cstring>
#include <mutex>
#include <string>

#include "DervoUSB.h"
#include "usb/environment.h"
#include "usb/trace.h"

#ifdef DERVO_HAVE_PCAP
#include <pcap/pcap.h>
#endif

namespace dervo::usb {
namespace {

// The setup packet of each transfer, as the libusb backend sends it: a vendor
// request to interface 0 (bmRequestType 0x41 host to device, 0xC1 device to
// host), bRequest the transport's request code, wValue and wIndex 0, wLength
// the bytes sent or the room offered.
constexpr uint8_t kVendorOut = 0x41;
constexpr uint8_t kVendorIn = 0xC1;
constexpr uint8_t kControlTransfer = 2;
constexpr uint16_t kBus = 1;
constexpr int32_t kPending = -115;  // -EINPROGRESS: a submit's status
// A failed transfer's reason is not known here; a stall (-EPIPE) is how a
// recorder refuses a request.
constexpr int32_t kStalled = -32;
constexpr size_t kHeaderSize = 64;

void Put(std::vector<uint8_t>& packet, size_t offset, const void* value, size_t size) {
  std::memcpy(packet.data() + offset, value, size);
}

// The title lists' text info block, in an AV/C frame's operands.
bool IsTitleTextPath(const uint8_t* frame, uint32_t count) {
  if (count < 19 || frame[1] != 0x18 || frame[3] != 0x02 || frame[4] != 0x20) return false;
  const unsigned list = (frame[5] << 8) | frame[6];
  if (list < 0x1801 || list > 0x1803) return false;
  return frame[9] == 0x30 && frame[10] == 0x00 && frame[11] == 0x0A && frame[12] == 0x00;
}

}  // namespace

void RedactTitles(uint8_t* frame, uint32_t count) {
  if (!IsTitleTextPath(frame, count)) return;
  uint32_t from = count;
  if (frame[2] == 0x06) {
    // READ INFO BLOCK: the block's bytes from `address` follow the 16
    // operands; block bytes 0-5 are the header, the text starts at byte 6.
    const uint32_t address = (frame[17] << 8) | frame[18];
    from = 19 + (address < 6 ? 6 - address : 0);
  } else if (frame[2] == 0x07 && count > 21) {
    // WRITE INFO BLOCK: every byte after the 18 operands is text.
    from = 21;
  }
  for (uint32_t i = from; i < count; ++i) frame[i] = kRedactedByte;
}

std::array<std::vector<uint8_t>, 2> UsbmonPackets(const CapturedTransfer& transfer, uint64_t urbId) {
  const bool in = !transfer.toDevice;
  const uint32_t moved = transfer.ok ? transfer.count : 0;
  std::array<std::vector<uint8_t>, 2> packets;
  for (int complete = 0; complete < 2; ++complete) {
    // OUT data travel with the submit, IN data with the completion.
    const uint32_t data = (complete != 0) == in ? moved : 0;
    const uint32_t carried = complete == 0 && !in ? transfer.asked : data;
    std::vector<uint8_t>& packet = packets[complete];
    packet.assign(kHeaderSize + carried, 0);
    Put(packet, 0, &urbId, 8);
    packet[8] = complete != 0 ? 'C' : 'S';
    packet[9] = kControlTransfer;
    packet[10] = in ? 0x80 : 0x00;  // endpoint 0, its direction
    packet[11] = static_cast<uint8_t>(transfer.handle % 128);
    Put(packet, 12, &kBus, 2);
    packet[14] = complete == 0 ? 0 : '-';  // the setup bytes: on the submit only
    // usbmon's tags for no data: '<' an IN not yet answered, '>' an OUT done.
    packet[15] = carried > 0 ? 0 : complete == 0 ? (in ? '<' : '=') : (in ? '=' : '>');
    const auto at = complete != 0 ? transfer.finished : transfer.started;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    const int64_t seconds = micros / 1000000;
    const int32_t part = static_cast<int32_t>(micros % 1000000);
    Put(packet, 16, &seconds, 8);
    Put(packet, 24, &part, 4);
    const int32_t status = complete == 0 ? kPending : transfer.ok ? 0 : kStalled;
    Put(packet, 28, &status, 4);
    const uint32_t length = complete == 0 ? transfer.asked : moved;
    Put(packet, 32, &length, 4);
    Put(packet, 36, &carried, 4);
    if (complete == 0) {
      packet[40] = in ? kVendorIn : kVendorOut;
      packet[41] = static_cast<uint8_t>(transfer.request);
      // wValue, wIndex 0; wLength, little-endian as on the bus.
      packet[46] = static_cast<uint8_t>(transfer.asked);
      packet[47] = static_cast<uint8_t>(transfer.asked >> 8);
    }
    if (carried > 0 && transfer.bytes != nullptr) std::memcpy(packet.data() + kHeaderSize, transfer.bytes, carried);
  }
  return packets;
}

#ifdef DERVO_HAVE_PCAP
namespace {

std::mutex gMutex;
pcap_t* gDead = nullptr;
pcap_dumper_t* gDumper = nullptr;
std::string gSetting;  // the file of the capture going on, or refused last
bool gRedact = false;
uint64_t gNextUrb = 1;

void CloseCapture() {
  if (gDumper != nullptr) pcap_dump_close(gDumper);  // closes the file too
  if (gDead != nullptr) pcap_close(gDead);
  gDumper = nullptr;
  gDead = nullptr;
}

void WritePacket(const std::vector<uint8_t>& packet, CaptureClock::time_point at) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  pcap_pkthdr header{};
  header.ts.tv_sec = static_cast<decltype(header.ts.tv_sec)>(micros / 1000000);
  header.ts.tv_usec = static_cast<decltype(header.ts.tv_usec)>(micros % 1000000);
  header.caplen = header.len = static_cast<bpf_u_int32>(packet.size());
  pcap_dump(reinterpret_cast<u_char*>(gDumper), &header, packet.data());
}

}  // namespace

void ConfigureCapture() {
  const std::string setting = EnvironmentValue("DERVO_USB_RECORD").value_or("");
  const bool redact = EnvironmentValue("DERVO_USB_RECORD_REDACT").value_or("") == "1";
  std::lock_guard<std::mutex> lock(gMutex);
  gRedact = redact;
  if (setting == gSetting) return;  // the same capture goes on (or stays refused)
  CloseCapture();
  gSetting = setting;
  if (setting.empty()) return;
  std::string why;
  FILE* file = OpenOutputFile(setting, Opening::kReplace, 0600, why);
  if (file != nullptr) {
    gDead = pcap_open_dead(DLT_USB_LINUX_MMAPPED, 65536 + kHeaderSize);
    gDumper = gDead != nullptr ? pcap_dump_fopen(gDead, file) : nullptr;
    if (gDumper == nullptr) {
      why = gDead != nullptr ? pcap_geterr(gDead) : "libpcap could not start";
      std::fclose(file);
      CloseCapture();
    } else {
      pcap_dump_flush(gDumper);  // the file header, before any transfer
      return;
    }
  }
  std::fprintf(stderr, "dervo-usb capture is off: cannot write %s: %s\n", Printable(setting).c_str(), why.c_str());
  std::fflush(stderr);
}

void CaptureTransfer(const CapturedTransfer& transfer) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gDumper == nullptr) return;
  const auto packets = [&] {
    if (!gRedact || transfer.bytes == nullptr) return UsbmonPackets(transfer, gNextUrb);
    std::vector<uint8_t> copy(transfer.bytes, transfer.bytes + (transfer.toDevice ? transfer.asked : transfer.count));
    RedactTitles(copy.data(), static_cast<uint32_t>(copy.size()));
    CapturedTransfer redacted = transfer;
    redacted.bytes = copy.data();
    return UsbmonPackets(redacted, gNextUrb);
  }();
  ++gNextUrb;
  WritePacket(packets[0], transfer.started);
  WritePacket(packets[1], transfer.finished);
  pcap_dump_flush(gDumper);
}

#else

void ConfigureCapture() {}
void CaptureTransfer(const CapturedTransfer&) {}

#endif

}  // namespace dervo::usb
