// SPDX-License-Identifier: MIT
// DervoGetDiscName and DervoSetDiscName: list 0x1801, entry 0 half-width and
// entry 1 full-width, opened and closed around each sequence.
#include <gtest/gtest.h>

#include <cstring>

#include "DervoAPI.h"
#include "test_util.h"
#include "title_frames.h"

namespace dervo::test {
namespace {

constexpr uint16_t kList = 0x1801;

using DiscTitle = PipeTest;

// A text of `length` bytes read as the recorder hands it out: 487 bytes
// behind the header, then at most 493 a request, up to 1793.
void ScriptLongRead(ScriptedPipe& pipe, uint16_t entry, const std::vector<uint8_t>& text, uint16_t length) {
  // The text must hold at least this many bytes, since the slices below are cut from it unchecked.
  // The length given to the header stays the full one.
  const size_t wanted = std::min<size_t>(length, 1793);
  size_t received = std::min<size_t>(487, wanted);
  // Length 0 at address 0 asks for the whole text. The answer starts with a six-byte header, so
  // 487 bytes of text make 493 bytes in all.
  pipe.Command(ReadText(kList, entry, 0, 0),
               ReadTextAnswer(kList, entry, 0, TextBlock(length, {text.begin(), text.begin() + received})));
  // For a length of 2000, 1793 bytes are wanted and arrive as 487, 493, 493 and 320. Each request
  // names all that is still wanted, and the answer may bring less.
  while (received < wanted) {
    const size_t c = std::min<size_t>(493, wanted - received);
    // Addresses count from the start of the header, hence the 6: after 487 bytes of text the next
    // address is 493, then 986, then 1479.
    const auto address = static_cast<uint16_t>(received + 6);
    pipe.Command(ReadText(kList, entry, static_cast<uint16_t>(wanted - received), address),
                 ReadTextAnswer(kList, entry, address, {text.begin() + received, text.begin() + received + c}));
    received += c;
  }
}

TEST_F(DiscTitle, EmptyTitleInOneCommand) {
  OpenList(pipe, kList, kReadOpen);
  // The answer's length field is 00 06: the six header bytes and no text, so no second request is
  // needed.
  pipe.Command("00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 00 00",
               "09 18 06 02 20 18 01 00 00 30 00 0A 00 10 00 00 06 00 00 00 00 00 00 00 00");
  OpenList(pipe, kList, kClose);
  char buffer[DERVO_TITLE_BUFFER_SIZE];
  // Without a zero byte in the buffer beforehand, the empty string can only come from a terminator
  // the call wrote.
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(DervoGetDiscName(kHandle, buffer, 1), 1u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

// 1000 bytes come as 487, 493 and 20. The second request asks for the remaining 513 at address
// 493, the third for 20 at 986.
TEST_F(DiscTitle, ThousandBytesInThreeRequests) {
  const std::vector<uint8_t> text = Text(1000);
  OpenList(pipe, kList, kReadOpen);
  pipe.Command(ReadText(kList, 0, 0, 0),
               ReadTextAnswer(kList, 0, 0, TextBlock(1000, {text.begin(), text.begin() + 487})));
  pipe.Command(ReadText(kList, 0, 513, 493), ReadTextAnswer(kList, 0, 493, {text.begin() + 487, text.begin() + 980}));
  pipe.Command(ReadText(kList, 0, 20, 986), ReadTextAnswer(kList, 0, 986, {text.begin() + 980, text.end()}));
  OpenList(pipe, kList, kClose);
  char buffer[DERVO_TITLE_BUFFER_SIZE];
  EXPECT_EQ(DervoGetDiscName(kHandle, buffer, 1), 1u);
  EXPECT_EQ(buffer, AsString(text));
  const auto frames = pipe.SentFrames();
  ASSERT_EQ(frames.size(), 5u);
  // Spelled out in hex to check the frames apart from the ReadText helper: 02 01 is 513 and 01 ED
  // is 493, then 00 14 is 20 and 03 DA is 986. Frames 0 and 1 are the open and the first read.
  EXPECT_EQ(frames[2], "00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 02 01 01 ED");
  EXPECT_EQ(frames[3], "00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 14 03 DA");
}

TEST_F(DiscTitle, LongerTextIsReadUpTo1793Bytes) {
  const std::vector<uint8_t> text = Text(2000);
  OpenList(pipe, kList, kReadOpen);
  ScriptLongRead(pipe, 0, text, 2000);
  OpenList(pipe, kList, kClose);
  char buffer[DERVO_TITLE_BUFFER_SIZE];
  EXPECT_EQ(DervoGetDiscName(kHandle, buffer, 1), 1u);
  // Byte 1792 of the text starts no character: 1792 host bytes.
  EXPECT_EQ(buffer, AsString({text.begin(), text.begin() + 1792}));
  EXPECT_EQ(pipe.SentFrames().size(), 6u) << "open, four reads, close";
}

TEST_F(DiscTitle, FullWidthTitleIsEntryOne) {
  OpenList(pipe, kList, kReadOpen);
  // Six stored bytes become five: F8 61 turns into 41, F9 A2 into the pair B6 DE, and 82 60 stays
  // as it is. Lengths on the two sides therefore differ either way.
  TitleInOneAnswer(pipe, kList, 1, "F8 61 F9 A2 82 60");
  OpenList(pipe, kList, kClose);
  char buffer[DERVO_TITLE_BUFFER_SIZE];
  EXPECT_EQ(DervoGetDiscName(kHandle, buffer, 0), 1u);
  EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(buffer), std::strlen(buffer)), "41 B6 DE 82 60");
}

TEST_F(DiscTitle, FailedReadLeavesTheListOpenAndTheBufferAlone) {
  OpenList(pipe, kList, kReadOpen);
  // The first byte 0A refuses the read. No close follows, and the buffer is filled only from a
  // complete title.
  pipe.Command(ReadText(kList, 0, 0, 0), "0A 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 00 00");
  char buffer[DERVO_TITLE_BUFFER_SIZE] = "untouched";
  EXPECT_EQ(DervoGetDiscName(kHandle, buffer, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(DiscTitle, FailedCloseAfterAGoodRead) {
  OpenList(pipe, kList, kReadOpen);
  TitleInOneAnswer(pipe, kList, 0, "41 42");
  pipe.Command("00 18 08 10 18 01 00 00", "0A 18 08 10 18 01 00 00");
  char buffer[DERVO_TITLE_BUFFER_SIZE];
  // A return of 0 does not mean the buffer is unchanged; compare the failed read above, which
  // leaves it alone.
  EXPECT_EQ(DervoGetDiscName(kHandle, buffer, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  EXPECT_STREQ(buffer, "AB") << "the title was read before the close failed";
}

// The current title is read, open to close, before the write replaces it.
void ScriptRead(ScriptedPipe& pipe, uint16_t entry, const std::string& textHex) {
  // The set depends on this read for the stored byte count, which its write frame carries as the
  // length to replace. The list is closed before it is opened again for writing.
  OpenList(pipe, kList, kReadOpen);
  TitleInOneAnswer(pipe, kList, entry, textHex);
  OpenList(pipe, kList, kClose);
}

TEST_F(DiscTitle, SetReplacesTheCurrentTitle) {
  // Host 41 42 83 41 on the recorder: F8 61 F8 62 83 41, six bytes.
  ScriptRead(pipe, 1, "F8 61 F8 62 83 41");
  OpenList(pipe, kList, kWriteOpen);
  // After 50 00 come the new length 00 02, the address 00 00, the old length 00 06 and the text.
  // The host's one-byte C goes out as the two bytes 82 62. The answer ends before the text.
  pipe.Command("00 18 07 02 20 18 01 00 01 30 00 0A 00 50 00 00 02 00 00 00 06 82 62",
               "09 18 07 02 20 18 01 00 01 30 00 0A 00 50 00 00 02 00 00 00 06");
  OpenList(pipe, kList, kClose);
  EXPECT_EQ(DervoSetDiscName(kHandle, "C", 0, 1), 1u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

// The old length has to be counted in stored bytes, not in the host's text. F9 A2 F8 61 is four
// bytes stored but three on the host (B6 DE 41), and a zero byte inside would end a C string
// early. A wrong count would replace too little or too much of the old title.
TEST_F(DiscTitle, OldLengthIsTheRecordersOwnCount) {
  struct Case {
    const char* what;
    uint32_t halfWidth;
    const char* stored;
    uint16_t original;
  } cases[] = {
      {"full-width, voiced kana (host B6 DE)", 0, "F9 A2 F8 61", 4},
      {"full-width, semi-voiced kana (host CA DF)", 0, "F9 C7", 2},
      {"half-width, beginning with LP:", 1, "4C 50 3A 41", 4},
      {"half-width, a zero byte inside", 1, "41 00 42", 3},
      {"full-width, a zero byte inside", 0, "F8 61 00 F8 62", 5},
      {"full-width, 41 42 83 41 on the host", 0, "F8 61 F8 62 83 41", 6},
      {"half-width, plain", 1, "41 42 43", 3},
  };
  for (const Case& c : cases) {
    const uint16_t entry = c.halfWidth != 0 ? 0 : 1;
    ScriptRead(pipe, entry, c.stored);
    OpenList(pipe, kList, kWriteOpen);
    // Z is one byte in the half-width entry and two in the full-width one, so the new length in
    // the frame varies with the entry.
    const std::vector<uint8_t> z = Bytes(c.halfWidth != 0 ? "5A" : "82 79");
    pipe.Command(WriteText(kList, entry, 0, c.original, z),
                 WriteTextAnswer(kList, entry, 0x50, z.size(), 0, c.original));
    OpenList(pipe, kList, kClose);
    EXPECT_EQ(DervoSetDiscName(kHandle, "Z", c.halfWidth, 1), 1u) << c.what;
    pipe.Verify();
  }
}

TEST_F(DiscTitle, OldLengthOfATitleLongerThanWhatIsRead) {
  OpenList(pipe, kList, kReadOpen);
  // The count in the first answer's header is the one place where 2000 appears, so the old length
  // must be taken from there and not from the bytes received.
  ScriptLongRead(pipe, 0, Text(2000), 2000);
  OpenList(pipe, kList, kClose);
  OpenList(pipe, kList, kWriteOpen);
  // All 2000 old bytes are replaced, not only the 1793 that were read.
  pipe.Command(WriteText(kList, 0, 0, 2000, Bytes("5A")), WriteTextAnswer(kList, 0, 0x50, 1, 0, 2000));
  OpenList(pipe, kList, kClose);
  EXPECT_EQ(DervoSetDiscName(kHandle, "Z", 1, 1), 1u);
}

// With nothing to write and nothing to replace, the write command is left out, but the list is
// still opened for writing and closed, and the call succeeds.
TEST_F(DiscTitle, SetEmptyOverEmptyWritesNothing) {
  ScriptRead(pipe, 0, "");
  OpenList(pipe, kList, kWriteOpen);
  OpenList(pipe, kList, kClose);
  EXPECT_EQ(DervoSetDiscName(kHandle, "", 1, 1), 1u);
}

TEST_F(DiscTitle, FailedReadStopsTheSet) {
  OpenList(pipe, kList, kReadOpen);
  // The set ends here, with neither a close nor an open for writing: without the old length no
  // write frame can be built.
  pipe.Command(ReadText(kList, 0, 0, 0), "08 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 00 00");
  EXPECT_EQ(DervoSetDiscName(kHandle, "Z", 1, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NOT_IMPLEMENTED);
}

TEST_F(DiscTitle, FailedWriteStillClosesTheList) {
  ScriptRead(pipe, 0, "41");
  OpenList(pipe, kList, kWriteOpen);
  // Unlike a refused read, a refused write does not end the sequence. The return value alone keeps
  // the failure, because the accepted close clears the last error.
  pipe.Command(WriteText(kList, 0, 0, 1, Bytes("5A")),
               "0A 18 07 02 20 18 01 00 00 30 00 0A 00 50 00 00 01 00 00 00 01");
  OpenList(pipe, kList, kClose);
  EXPECT_EQ(DervoSetDiscName(kHandle, "Z", 1, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << "the close went through and set the value anew";
}

TEST_F(DiscTitle, HalfWidthSetTakesKanaModesLowByte) {
  ScriptRead(pipe, 0, "");
  OpenList(pipe, kList, kWriteOpen);
  // B6 is sent as it stands and B0 as 2D, two new bytes over an empty title. The mode 0x101 passed
  // below has 01 in its low byte.
  pipe.Command(WriteText(kList, 0, 0, 0, Bytes("B6 2D")), WriteTextAnswer(kList, 0, 0x50, 2, 0, 0));
  OpenList(pipe, kList, kClose);
  EXPECT_EQ(DervoSetDiscName(kHandle, "\xB6\xB0", 1, 0x101), 1u);
}

TEST_F(DiscTitle, NullPointersSendNothing) {
  EXPECT_EQ(DervoGetDiscName(kHandle, nullptr, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(DervoSetDiscName(kHandle, nullptr, 0, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

}  // namespace
}  // namespace dervo::test
