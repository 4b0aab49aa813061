// SPDX-License-Identifier: MIT
// The capture's packets, byte by byte, and the titles a redacted capture hides.
#include "usb/capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace dervo::usb {
namespace {

// Counts microseconds from the clock's epoch, so a test can read off the header's two time fields:
// At(5'000'250) must appear as 5 seconds and 250 microseconds.
CaptureClock::time_point At(int64_t micros) { return CaptureClock::time_point(std::chrono::microseconds(micros)); }

// A 64-byte usbmon header as the little-endian machines the tests run on hold it.
std::vector<uint8_t> Header(uint8_t event, uint8_t endpoint, uint8_t setupFlag, uint8_t dataFlag, uint32_t seconds,
                            uint32_t micros, int32_t status, uint32_t urbLength, uint32_t dataLength,
                            std::vector<uint8_t> setup) {
  // The first 16 bytes: the 64-bit id 0x2A the tests pass to UsbmonPackets, low byte first, the
  // event, transfer type 2 (control), the endpoint, device 3, bus 1 in two bytes, and the two
  // flags.
  std::vector<uint8_t> h = {0x2A, 0, 0, 0, 0, 0, 0, 0, event, 2, endpoint, 3, 1, 0, setupFlag, dataFlag};
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(seconds);
  // The seconds field is 64 bits wide; the times used here fit its low half, so the high half is
  // zero.
  put32(0);
  put32(micros);
  put32(static_cast<uint32_t>(status));
  put32(urbLength);
  put32(dataLength);
  // Completions pass an empty setup and get eight zero bytes here. Setup ends at byte 48, and the
  // rest is zeros up to 64.
  setup.resize(8, 0);
  h.insert(h.end(), setup.begin(), setup.end());
  h.resize(64, 0);
  return h;
}

TEST(Capture, AnOutTransferCarriesItsDataOnTheSubmit) {
  const std::vector<uint8_t> frame = {0x00, 0xFF, 0x02};
  const CapturedTransfer t{3, true, 0x80, 3, frame.data(), 3, true, At(5'000'001), At(5'000'250)};
  const auto packets = UsbmonPackets(t, 0x2A);
  // Status -115 is Linux's EINPROGRESS, as the transfer has only been submitted. In the setup
  // packet 0x41 is a vendor request to an interface, host to device, and the last two bytes are
  // the length 3, low byte first.
  auto submit = Header('S', 0x00, 0, 0, 5, 1, -115, 3, 3, {0x41, 0x80, 0, 0, 0, 0, 3, 0});
  submit.insert(submit.end(), frame.begin(), frame.end());
  EXPECT_EQ(packets[0], submit);
  // The completion still reports 3 bytes transferred but captures 0, since the submit already
  // holds them.
  EXPECT_EQ(packets[1], Header('C', 0x00, '-', '>', 5, 250, 0, 3, 0, {}));
}

TEST(Capture, AnInTransferCarriesItsDataOnTheCompletion) {
  const std::vector<uint8_t> status = {0x01, 0x81, 0x07, 0x00};
  const CapturedTransfer t{3, false, 0x01, 0x204, status.data(), 4, true, At(7'000'000), At(7'000'010)};
  const auto packets = UsbmonPackets(t, 0x2A);
  // The submit gives the length asked for, 0x204, which the setup packet holds as 04 02. The
  // completion below gives the 4 bytes that arrived.
  EXPECT_EQ(packets[0], Header('S', 0x80, 0, '<', 7, 0, -115, 0x204, 0, {0xC1, 0x01, 0, 0, 0, 0, 0x04, 0x02}));
  auto complete = Header('C', 0x80, '-', 0, 7, 10, 0, 4, 4, {});
  complete.insert(complete.end(), status.begin(), status.end());
  EXPECT_EQ(packets[1], complete);
}

TEST(Capture, AFailedTransferCompletesStalledWithNoData) {
  const std::vector<uint8_t> answer = {0x09, 0x18};
  const CapturedTransfer t{3, false, 0x81, 16, answer.data(), 2, false, At(1'000'000), At(2'000'000)};
  const auto packets = UsbmonPackets(t, 0x2A);
  // Status -32 is EPIPE, Linux's code for a stall. The two answer bytes handed in must not reach
  // the packet, so both lengths are 0.
  EXPECT_EQ(packets[1], Header('C', 0x80, '-', '=', 2, 0, -32, 0, 0, {}));
}

// A READ INFO BLOCK answer of the disc title: the block's 6-byte header, then text.
std::vector<uint8_t> TitleAnswer(uint16_t address, const std::vector<uint8_t>& data) {
  // Nineteen bytes come before the data. Byte 16 is the data's size, so `data` may hold at most
  // 255 bytes, and bytes 17 and 18 are the address, high byte first.
  std::vector<uint8_t> f = {0x09,
                            0x18,
                            0x06,
                            0x02,
                            0x20,
                            0x18,
                            0x01,
                            0x00,
                            0x00,
                            0x30,
                            0x00,
                            0x0A,
                            0x00,
                            0x00,
                            0x00,
                            0x00,
                            static_cast<uint8_t>(data.size()),
                            static_cast<uint8_t>(address >> 8),
                            static_cast<uint8_t>(address)};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(Capture, RedactionHidesTheTextOfATitleAnswerAndKeepsItsHeader) {
  // At address 0 the data opens with the block's own header, whose last two bytes give the text
  // length 3. Those six bytes must survive for the capture to stay readable.
  auto frame = TitleAnswer(0, {0, 0, 0, 0, 0x00, 0x03, 'A', 'b', 'c'});
  RedactTitles(frame.data(), static_cast<uint32_t>(frame.size()));
  EXPECT_EQ(frame, TitleAnswer(0, {0, 0, 0, 0, 0x00, 0x03, '*', '*', '*'}));
  // A later piece is text from its first byte.
  auto later = TitleAnswer(9, {'d', 'e'});
  RedactTitles(later.data(), static_cast<uint32_t>(later.size()));
  EXPECT_EQ(later, TitleAnswer(9, {'*', '*'}));
}

TEST(Capture, RedactionHidesTheTextOfATitleWrite) {
  std::vector<uint8_t> write = {0x00, 0x18, 0x07, 0x02, 0x20, 0x18, 0x02, 0x00, 0x04, 0x30, 0x00, 0x0A,
                                0x00, 0x50, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 'H',  'i'};
  auto expected = write;
  // The write's text starts at byte 21, after the size 2 in byte 16 and four more bytes, so only
  // 'H' and 'i' change.
  expected[21] = expected[22] = kRedactedByte;
  RedactTitles(write.data(), static_cast<uint32_t>(write.size()));
  EXPECT_EQ(write, expected);
}

TEST(Capture, RedactionLeavesOtherFramesAlone) {
  // The same read on another info block (the character code) and on another list.
  auto code = TitleAnswer(0, {0, 0, 0, 0, 0, 1, 0x42});
  // Byte 11 picks the info block and byte 6 the list. Each frame differs from a title answer in
  // just one of them, so a redaction that checked only the other would turn 0x42 into a star.
  code[11] = 0x0B;
  auto other = TitleAnswer(0, {0, 0, 0, 0, 0, 1, 0x42});
  other[6] = 0x04;
  for (auto* frame : {&code, &other}) {
    const auto before = *frame;
    RedactTitles(frame->data(), static_cast<uint32_t>(frame->size()));
    EXPECT_EQ(*frame, before);
  }
}

}  // namespace
}  // namespace dervo::usb
