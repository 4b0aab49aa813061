// SPDX-License-Identifier: MIT
// The identifier descriptor's text: the extraction alone, then the export
// frame by frame.
#include "unit/av_device_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DervoAPI.h"
#include "avc/command.h"
#include "recorder_answers.h"
#include "test_util.h"

namespace dervo::test {
namespace {

// The open and close frames differ in their fifth byte, 01 to open and 00 to close. ScriptedPipe
// compares sent bytes exactly, so a change to any of these three frames must match what the export
// sends.
const char* kOpenIdentifier = "00 18 08 00 01 00";
const char* kCloseIdentifier = "00 18 08 00 00 00";
const char* kReadIdentifier = "00 18 09 00 FF 00 00 00 00 00";

// The defaults give a well-formed descriptor; a test changes one field to break one rule. The
// fields alter the stated numbers, and lists also adds two bytes per list to the body.
struct Layout {
  uint16_t lists = 0;           // n, the number of root object lists
  uint16_t subunitLength = 13;  // must be 13
  uint16_t manufacturer = 0;    // m; 0: 11 + the text's length
  int lengthAdjust = 0;         // added to the descriptor length field
};

// An identifier descriptor with `text` after the manufacturer-dependent header.
std::vector<uint8_t> Descriptor(const std::vector<uint8_t>& text, Layout layout = {}) {
  // The first two bytes hold the place of the length, filled in once the size is known. With n
  // lists the subunit length lies at 8 + 2n, the manufacturer length at 23 + 2n and the text at 36
  // + 2n.
  std::vector<uint8_t> d = {0, 0, 0x01, 0x02, 0x02, 0x02, HighByte(layout.lists), LowByte(layout.lists)};
  for (uint16_t i = 0; i < layout.lists; ++i) d.insert(d.end(), {uint8_t{0x10}, static_cast<uint8_t>(i)});
  d.insert(d.end(), {HighByte(layout.subunitLength), LowByte(layout.subunitLength)});
  d.insert(d.end(), 13, 0x53);
  // A nonzero override changes the stated length and not the bytes that follow, so the two can
  // disagree on purpose.
  const uint32_t m = layout.manufacturer != 0 ? layout.manufacturer : 11 + text.size();
  d.insert(d.end(), {HighByte(m), LowByte(m)});
  d.insert(d.end(), 11, 0x4D);
  d.insert(d.end(), text.begin(), text.end());
  // The length field does not count its own two bytes: four text bytes and no lists make 40 bytes
  // and a length of 38, 00 26.
  const uint32_t length = static_cast<uint32_t>(static_cast<int>(d.size()) - 2 + layout.lengthAdjust);
  d[0] = HighByte(length);
  d[1] = LowByte(length);
  return d;
}

const std::vector<uint8_t> kAbcd = {0x41, 0x42, 0x43, 0x44};

// Runs the extraction on a result prefilled with values it should overwrite. The two numbers are
// checked here, so every test that uses this helper, malformed descriptors included, also requires
// 16 and 1.
IdentifierInfo Extract(const std::vector<uint8_t>& d) {
  IdentifierInfo info;
  std::memset(info.text, 0xEE, sizeof info.text);
  info.number1 = info.number2 = 99;
  ExtractDeviceText(d.data(), static_cast<uint16_t>(d.size()), info);
  EXPECT_EQ(info.number1, 16u);
  EXPECT_EQ(info.number2, 1u);
  return info;
}

// The text as hex up to its last nonzero byte. Buffers start filled with EE,
// so a byte left unwritten shows.
std::string TextOf(const uint8_t* text) {
  // Reads kDeviceTextSize bytes whatever the text's length, so the buffer must be that large. An
  // empty string therefore means that every byte is zero, while a zero inside the text still shows
  // as 00.
  size_t end = kDeviceTextSize;
  while (end > 0 && text[end - 1] == 0) --end;
  return Hex(text, end);
}

TEST(ExtractDeviceText, TextAfterNoOrSomeRootLists) {
  const auto none = Descriptor(kAbcd);
  ASSERT_EQ(none.size(), 40u);
  EXPECT_EQ(Hex(none.data(), 2), "00 26");
  EXPECT_EQ(TextOf(Extract(none).text), "41 42 43 44");

  // One root list moves every later field two bytes on.
  const auto one = Descriptor(kAbcd, {.lists = 1});
  ASSERT_EQ(Hex(one.data() + 10, 2), "00 0D");
  ASSERT_EQ(Hex(one.data() + 25, 2), "00 0F");
  ASSERT_EQ(Hex(one.data() + 38, 4), "41 42 43 44");
  EXPECT_EQ(TextOf(Extract(one).text), "41 42 43 44");
  EXPECT_EQ(TextOf(Extract(Descriptor(kAbcd, {.lists = 3})).text), "41 42 43 44");
}

TEST(ExtractDeviceText, NoTextWhenTheManufacturerPartHoldsNone) {
  const auto bare = Descriptor({});
  ASSERT_EQ(bare.size(), 36u);
  EXPECT_EQ(TextOf(Extract(bare).text), "");
  // The stated length covers an 11-byte header before the text, so 11 leaves no text although four
  // bytes follow. With 5 it is smaller than the header, and taking 11 from it must not wrap round
  // to a huge text length.
  EXPECT_EQ(TextOf(Extract(Descriptor(kAbcd, {.manufacturer = 11})).text), "");
  EXPECT_EQ(TextOf(Extract(Descriptor(kAbcd, {.manufacturer = 5})).text), "");
}

TEST(ExtractDeviceText, AtMost256BytesWithoutATerminatingZero) {
  const std::vector<uint8_t> long_text(300, 0x78);
  const auto d = Descriptor(long_text);
  ASSERT_EQ(Hex(d.data(), 2), "01 4E") << "a descriptor length above 0xFF";
  const IdentifierInfo info = Extract(d);
  // The last byte is checked too: a terminating zero there would fail, so a reader of this field
  // must stop at its size and not look for a zero.
  for (size_t i = 0; i < kDeviceTextSize; ++i) ASSERT_EQ(info.text[i], 0x78) << i;
}

TEST(ExtractDeviceText, ZeroBytesInTheTextAreCopied) {
  // The extraction keeps what follows a zero; cutting the text at the first zero happens later, in
  // the export, as TextEndsAtItsFirstZeroByte shows.
  EXPECT_EQ(TextOf(Extract(Descriptor({0x41, 0x42, 0x00, 0x43})).text), "41 42 00 43");
}

// The descriptor with the two bytes at `at` replaced by a 16-bit value.
std::vector<uint8_t> Patched(std::vector<uint8_t> d, size_t at, uint16_t value) {
  // Overwrites in place without moving anything, so a new list count at offset 6 contradicts the
  // body while the total length still agrees. The descriptor is taken by value and the caller's
  // copy stays as it was.
  d[at] = HighByte(value);
  d[at + 1] = LowByte(value);
  return d;
}

TEST(ExtractDeviceText, MalformedDescriptorsGiveTheEmptyText) {
  // One byte off the 36-byte minimum leaves 35. The case below patches the length to 33, which is
  // 35 - 2, so the length field agrees and the size itself is what is wrong.
  std::vector<uint8_t> tooShort = Descriptor({});
  tooShort.pop_back();
  struct Case {
    const char* what;
    std::vector<uint8_t> d;
  } cases[] = {
      {"descriptor length one short", Descriptor(kAbcd, {.lengthAdjust = -1})},
      {"descriptor length one long", Descriptor(kAbcd, {.lengthAdjust = 1})},
      {"fewer than 36 bytes", Patched(tooShort, 0, 33)},
      {"subunit-dependent length not 13", Descriptor(kAbcd, {.subunitLength = 12})},
      {"root lists past the data", Patched(Descriptor(kAbcd), 6, 0x0100)},
      {"manufacturer length past the data", Patched(Descriptor(kAbcd), 6, 10)},
      {"text past the data", Descriptor(kAbcd, {.manufacturer = 16})},
      {"text far past the data", Descriptor(kAbcd, {.manufacturer = 0xFFFF})},
  };
  for (const auto& c : cases) EXPECT_EQ(TextOf(Extract(c.d).text), "") << c.what;
}

TEST(ExtractDeviceText, ReadsNothingPastTheData) {
  // The manufacturer length claims four text bytes, two arrived; the bytes
  // after the data would complete the text if they were read.
  std::vector<uint8_t> buffer = Descriptor({0x41, 0x42}, {.manufacturer = 15});
  // The length is taken before the two extra bytes go in: 38 bytes count as data, and the 43 44 at
  // offsets 38 and 39 lie in the buffer but outside it. The length field says 36, so it agrees
  // with the 38.
  const auto length = static_cast<uint16_t>(buffer.size());
  buffer.insert(buffer.end(), {0x43, 0x44});
  IdentifierInfo info;
  ExtractDeviceText(buffer.data(), length, info);
  EXPECT_EQ(TextOf(info.text), "");
}

using AvDeviceInfo = PipeTest;

// What a caller of the export passes in, prefilled so that an output left unwritten shows as EE or
// 99.
struct Outputs {
  char text[DERVO_DEVICE_TEXT_SIZE];
  uint32_t number1 = 99;
  uint32_t number2 = 99;
  Outputs() { std::memset(text, 0xEE, sizeof text); }
  uint32_t Get() { return DervoGetAVDeviceInfo(kHandle, text, &number1, &number2); }
  std::string Text() const { return TextOf(reinterpret_cast<const uint8_t*>(text)); }
};

std::string IdentifierAnswer(const std::vector<uint8_t>& d) { return ReadAnswer(kReadIdentifier, Hex(d)); }

// The export's three commands: open, read (answered with `readAnswer`), close.
void ScriptIdentifier(ScriptedPipe& pipe, const std::string& readAnswer, uint8_t openCode = kAccepted,
                      uint8_t closeCode = kAccepted) {
  // The steps are expected in this order, and steps left over fail the test. Scripting all three
  // commands therefore also proves that the read and the close are sent when an earlier one is
  // refused.
  pipe.Command(kOpenIdentifier, Echo(kOpenIdentifier, openCode)).Command(kReadIdentifier, readAnswer);
  pipe.Command(kCloseIdentifier, Echo(kCloseIdentifier, closeCode));
}

TEST_F(AvDeviceInfo, OpensReadsClosesAndCopiesTheText) {
  ScriptIdentifier(pipe, IdentifierAnswer(Descriptor(kAbcd)));
  Outputs out;
  EXPECT_EQ(out.Get(), 1u);
  EXPECT_EQ(out.Text(), "41 42 43 44") << "and 252 zero bytes";
  EXPECT_EQ(out.number1, 16u);
  EXPECT_EQ(out.number2, 1u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(AvDeviceInfo, TheReadAndTheCloseAreSentWhateverCameBefore) {
  ScriptIdentifier(pipe, IdentifierAnswer(Descriptor(kAbcd)), kRejected);
  Outputs out;
  EXPECT_EQ(out.Get(), 1u);
  EXPECT_EQ(out.Text(), "41 42 43 44") << "a failed open does not stop the read";

  // The open and the close are accepted and the read alone is refused, yet the last error ends as
  // none: the close's success replaces the read's failure.
  ScriptIdentifier(pipe, Echo(kReadIdentifier, kRejected));
  Outputs refused;
  EXPECT_EQ(refused.Get(), 1u);
  EXPECT_EQ(refused.Text(), "") << "256 zero bytes";
  EXPECT_EQ(refused.number1, 16u);
  EXPECT_EQ(refused.number2, 1u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << "only the close's outcome is left";
}

TEST_F(AvDeviceInfo, LastErrorIsTheClosesOwn) {
  ScriptIdentifier(pipe, IdentifierAnswer(Descriptor(kAbcd)), kAccepted, kRejected);
  Outputs out;
  EXPECT_EQ(out.Get(), 1u);
  EXPECT_EQ(out.Text(), "41 42 43 44");
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);

  // Each pair is one command whose send fails after the idle drain, so no status or answer read
  // follows. Three pairs require the open, the read and the close each to be tried.
  pipe.Idle().FailCommand().Idle().FailCommand().Idle().FailCommand();
  Outputs none;
  EXPECT_EQ(none.Get(), 1u);
  EXPECT_EQ(none.Text(), "");
  EXPECT_EQ(none.number1, 16u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(AvDeviceInfo, DescriptorOfTheLargestSizeAndOneByteMore) {
  // 502 data bytes fill the 512-byte answer; the text is 466 bytes, cut to 256.
  const auto largest = Descriptor(std::vector<uint8_t>(466, 0x78));
  // The answer carries ten bytes ahead of the data, so 512 - 10 leaves 502, and 36 bytes before
  // the text leave 466.
  ASSERT_EQ(largest.size(), 502u);
  ScriptIdentifier(pipe, IdentifierAnswer(largest));
  Outputs out;
  EXPECT_EQ(out.Get(), 1u);
  EXPECT_EQ(out.Text(), Hex(std::vector<uint8_t>(256, 0x78)));

  const auto tooLarge = Descriptor(std::vector<uint8_t>(467, 0x78));
  ScriptIdentifier(pipe, IdentifierAnswer(tooLarge));
  Outputs over;
  EXPECT_EQ(over.Get(), 1u);
  EXPECT_EQ(over.Text(), "") << "503 data bytes fail the check";
}

TEST_F(AvDeviceInfo, TextEndsAtItsFirstZeroByte) {
  ScriptIdentifier(pipe, IdentifierAnswer(Descriptor({0x41, 0x42, 0x00, 0x43, 0x44})));
  Outputs out;
  EXPECT_EQ(out.Get(), 1u);
  EXPECT_EQ(out.Text(), "41 42") << "zeros after, the bytes behind the zero not copied";
}

TEST_F(AvDeviceInfo, NullPointersAreSkipped) {
  uint32_t number1 = 99, number2 = 99;
  // No steps are scripted yet, so a transfer made here would fail the test. The numbers are still
  // written because they do not come from the recorder.
  EXPECT_EQ(DervoGetAVDeviceInfo(kHandle, nullptr, &number1, &number2), 1u);
  EXPECT_EQ(number1, 16u);
  EXPECT_EQ(number2, 1u);
  EXPECT_TRUE(pipe.Calls().empty()) << "without a text buffer nothing is asked";

  ScriptIdentifier(pipe, IdentifierAnswer(Descriptor(kAbcd)));
  Outputs out;
  EXPECT_EQ(DervoGetAVDeviceInfo(kHandle, out.text, nullptr, nullptr), 1u);
  EXPECT_EQ(out.Text(), "41 42 43 44");
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

}  // namespace
}  // namespace dervo::test
