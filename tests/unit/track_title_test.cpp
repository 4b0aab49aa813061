// SPDX-License-Identifier: MIT
// The track-title exports: list 0x1802 (half-width) or 0x1803 (full-width),
// entry track - 1, and the "LP:" prefix of long-play tracks.
#include <gtest/gtest.h>

#include <cstring>

#include "DervoAPI.h"
#include "test_util.h"
#include "title_frames.h"

namespace dervo::test {
namespace {

// Scripts the recorder's side of the title exports as exact request and answer frames, calls one
// export, then compares its result, the last error, the buffer and the frames sent. Each test
// queues its steps on the pipe in the order the export should send them, since the export runs
// against that script. Tests that loop over cases call pipe.Verify() at the end of a round, before
// the next round is scripted. Reads try the list without opening it first, writes open it and
// close it again, and a change is a full read session followed by a full write session.
constexpr uint16_t kHalf = 0x1802;
constexpr uint16_t kFull = 0x1803;

using TrackTitle = PipeTest;

// Swaps only the first byte, so "00 18 06 02" becomes "0A 18 06 02" and the rest comes back as
// sent. It works on an answer frame as well, as the rejected write does.
std::string Rejected(const std::string& request) { return "0A" + request.substr(2); }

TEST_F(TrackTitle, GetReadsWithoutOpeningFirst) {
  // Spelled out instead of built with ReadText, so the bytes themselves are pinned: 18 02 is the
  // list and the 00 00 after it the entry of track 1. The six bytes of text are "LP:" and "ABC",
  // of which the host sees three.
  pipe.Command("00 18 06 02 20 18 02 00 00 30 00 0A 00 FF 00 00 00 00 00",
               ReadTextAnswer(kHalf, 0, 0, TextBlock(6, Bytes("4C 50 3A 41 42 43"))));
  char buffer[DERVO_TITLE_BUFFER_SIZE];
  EXPECT_EQ(DervoGetMusicTitle(kHandle, 1, buffer, 1), 1u);
  EXPECT_STREQ(buffer, "ABC") << "the prefix is hidden";
}

TEST_F(TrackTitle, GetOpensTheListWhenTheFirstReadIsRejected) {
  pipe.Command(ReadText(kFull, 2, 0, 0), Rejected(ReadText(kFull, 2, 0, 0)));
  // The rejected read leads to an open and the same read again. No kClose step is scripted after
  // it.
  OpenList(pipe, kFull, kReadOpen);
  TitleInOneAnswer(pipe, kFull, 2, "F8 61");
  char buffer[DERVO_TITLE_BUFFER_SIZE];
  EXPECT_EQ(DervoGetMusicTitle(kHandle, 3, buffer, 0), 1u);
  EXPECT_STREQ(buffer, "A");
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << "the first failure is not reported";
}

TEST_F(TrackTitle, GetReportsTheSecondAttempt) {
  pipe.Command(ReadText(kHalf, 0, 0, 0), Rejected(ReadText(kHalf, 0, 0, 0)));
  OpenList(pipe, kHalf, kReadOpen);
  // The second read answers 08 where the first answered 0A, so the last error shows which of the
  // two attempts is reported.
  pipe.Command(ReadText(kHalf, 0, 0, 0), "08" + ReadText(kHalf, 0, 0, 0).substr(2));
  char buffer[DERVO_TITLE_BUFFER_SIZE] = "untouched";
  EXPECT_EQ(DervoGetMusicTitle(kHandle, 1, buffer, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NOT_IMPLEMENTED);
  EXPECT_STREQ(buffer, "untouched");
  pipe.Verify();

  pipe.Command(ReadText(kHalf, 0, 0, 0), Rejected(ReadText(kHalf, 0, 0, 0)));
  // Written by hand because this open has to be refused; it is the read open of list 0x1802.
  // Nothing is scripted after it, as the export gives up here.
  pipe.Command("00 18 08 10 18 02 01 00", "0A 18 08 10 18 02 01 00");
  EXPECT_EQ(DervoGetMusicTitle(kHandle, 1, buffer, 1), 0u) << "no second read when the open fails";
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
}

TEST_F(TrackTitle, EntryIsTrackMinusOne) {
  const struct {
    uint32_t track;
    // Track 300 gives 299, which is 0x012B. Track 0 wraps to 0xFFFFFFFF and track 65537 gives
    // 0x10000; cut to 16 bits they go out as 0xFFFF and 0x0000, and a read still succeeds with
    // them.
    uint16_t entry;
  } cases[] = {{1, 0x0000}, {2, 0x0001}, {300, 0x012B}, {0, 0xFFFF}, {65537, 0x0000}};
  for (const auto& c : cases) {
    TitleInOneAnswer(pipe, kHalf, c.entry, "41");
    char buffer[DERVO_TITLE_BUFFER_SIZE];
    EXPECT_EQ(DervoGetMusicTitle(kHandle, c.track, buffer, 1), 1u) << c.track;
    pipe.Verify();
  }
}

TEST_F(TrackTitle, WriteInsertsInFrontAndAddsThePrefixWhenAsked) {
  struct Case {
    // Modes 0x1A0, 0x140 and 0x150 put 4C 50 3A in front of a half-width title, while 0x100 does
    // not. A full-width title goes out without the prefix even in mode 0x1A0.
    uint32_t trackMode;
    uint32_t halfWidth;
    const char* written;
  } cases[] = {
      {0x1A0, 1, "4C 50 3A 41"}, {0x140, 1, "4C 50 3A 41"}, {0x150, 1, "4C 50 3A 41"},
      {0x1A0, 0, "82 60"},       {0x100, 1, "41"},          {0, 0, "82 60"},
  };
  for (const Case& c : cases) {
    const uint16_t list = c.halfWidth != 0 ? kHalf : kFull;
    const std::vector<uint8_t> text = Bytes(c.written);
    OpenList(pipe, list, kWriteOpen);
    // The fourth argument of WriteText is the count of old bytes to replace. It is 0 here, so the
    // text is inserted and whatever the entry held stays behind it.
    pipe.Command(WriteText(list, 1, 0, 0, text), WriteTextAnswer(list, 1, 0x50, text.size(), 0, 0));
    OpenList(pipe, list, kClose);
    EXPECT_EQ(DervoWriteMusicTitle(kHandle, 2, "A", c.trackMode, c.halfWidth, 1), 1u) << c.written;
    pipe.Verify();
  }
}

TEST_F(TrackTitle, WriteAnswerNamingAnotherEntryFails) {
  OpenList(pipe, kHalf, kWriteOpen);
  // The recorder accepts the write but names entry 5 instead of 2. No command was refused, so the
  // failure shows in the return value alone and the last error stays clear.
  pipe.Command(WriteText(kHalf, 2, 0, 0, Bytes("41")), WriteTextAnswer(kHalf, 5, 0x50, 1, 0, 0));
  OpenList(pipe, kHalf, kClose);
  EXPECT_EQ(DervoWriteMusicTitle(kHandle, 3, "A", 0, 1, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(TrackTitle, TrackZeroOrAbove65536NeverPassesTheEntryCheck) {
  // The entry goes out cut to 16 bits, but the check compares all 32.
  const struct {
    uint32_t track;
    uint16_t entry;
  } cases[] = {{0, 0xFFFF}, {65537, 0x0000}};
  for (const auto& c : cases) {
    OpenList(pipe, kHalf, kWriteOpen);
    // The answer repeats the entry exactly as it was sent, so only the lost upper bits can cause
    // the failure: for track 0 the check sets 0xFFFFFFFF against 0xFFFF, for track 65537 it sets
    // 0x10000 against 0.
    pipe.Command(WriteText(kHalf, c.entry, 0, 0, Bytes("41")), WriteTextAnswer(kHalf, c.entry, 0x50, 1, 0, 0));
    OpenList(pipe, kHalf, kClose);
    EXPECT_EQ(DervoWriteMusicTitle(kHandle, c.track, "A", 0, 1, 1), 0u) << c.track;
    pipe.Verify();
  }
}

TEST_F(TrackTitle, WriteRejectedStillClosesTheList) {
  OpenList(pipe, kFull, kWriteOpen);
  // The refusal is a write answer with its first byte swapped and a size of 0. The close must
  // still follow, and the last error stays clear although the call returns 0.
  pipe.Command(WriteText(kFull, 0, 0, 0, Bytes("82 60")), Rejected(WriteTextAnswer(kFull, 0, 0x50, 0, 0, 0)));
  OpenList(pipe, kFull, kClose);
  EXPECT_EQ(DervoWriteMusicTitle(kHandle, 1, "A", 0, 0, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(TrackTitle, WriteKeepsToTheTrackLimit) {
  const std::string title(2000, 'A');
  const std::vector<uint8_t> text(1785, 0x41);
  OpenList(pipe, kHalf, kWriteOpen);
  for (size_t at = 0; at < text.size(); at += 256) {
    // Six full pieces cover 1536 bytes, so the seventh starts at address 1536 and carries the
    // remaining 249.
    const size_t size = std::min<size_t>(256, text.size() - at);
    const auto address = static_cast<uint16_t>(at);
    pipe.Command(WriteText(kHalf, 0, address, 0, {text.begin() + at, text.begin() + at + size}),
                 WriteTextAnswer(kHalf, 0, 0x50, static_cast<uint16_t>(size), address, 0));
  }
  OpenList(pipe, kHalf, kClose);
  EXPECT_EQ(DervoWriteMusicTitle(kHandle, 1, title.c_str(), 0, 1, 1), 1u);
  // The two extra frames are the open and the close around the pieces.
  EXPECT_EQ(pipe.SentFrames().size(), 2u + 7u) << "1785 bytes in seven pieces";
}

// Change: read the current title (open, read, close), then replace it.
void ScriptChange(ScriptedPipe& pipe, uint16_t list, uint16_t entry, const std::string& storedHex, uint16_t original,
                  const std::string& writtenHex) {
  OpenList(pipe, list, kReadOpen);
  TitleInOneAnswer(pipe, list, entry, storedHex);
  OpenList(pipe, list, kClose);
  OpenList(pipe, list, kWriteOpen);
  const std::vector<uint8_t> written = Bytes(writtenHex);
  // This is the fifth command of the sequence, which is why tests look for it at SentFrames()[4];
  // a step added before it moves that index. `original` is the number of stored bytes the write
  // replaces.
  pipe.Command(WriteText(list, entry, 0, original, written),
               WriteTextAnswer(list, entry, 0x50, static_cast<uint16_t>(written.size()), 0, original));
  OpenList(pipe, list, kClose);
}

TEST_F(TrackTitle, ChangeKeepsTheLongPlayPrefix) {
  // The count of 6 takes in the old prefix, so the prefix has to be written again in front of the
  // new "X" or the track would lose it.
  ScriptChange(pipe, kHalf, 0, "4C 50 3A 41 42 43", 6, "4C 50 3A 58");
  EXPECT_EQ(DervoChangeMusicTitle(kHandle, 1, "X", 1, 1), 1u);
  // In the tail, 00 04 is the number of bytes written and 00 06 the number replaced.
  EXPECT_EQ(pipe.SentFrames()[4], "00 18 07 02 20 18 02 00 00 30 00 0A 00 50 00 00 04 00 00 00 06 4C 50 3A 58");
}

TEST_F(TrackTitle, ChangeReplacesTheRecordersCount) {
  struct Case {
    const char* what;
    uint32_t halfWidth;
    const char* stored;
    // Counted in bytes as the recorder stores them, not in letters of the converted title: F8 61
    // reads as one "A" but counts 2, a stored prefix adds its 3, and a zero byte inside the text
    // does not end the count.
    uint16_t original;
    const char* written;
  } cases[] = {
      {"full-width 41", 0, "F8 61", 2, "82 60 82 61"},
      {"full-width with a prefix, which it loses", 0, "4C 50 3A F8 61", 5, "82 60 82 61"},
      {"full-width, voiced kana", 0, "F9 A2 F9 A2", 4, "82 60 82 61"},
      {"half-width, a zero byte inside", 1, "41 00 42 43", 4, "41 42"},
  };
  for (const Case& c : cases) {
    const uint16_t list = c.halfWidth != 0 ? kHalf : kFull;
    ScriptChange(pipe, list, 1, c.stored, c.original, c.written);
    EXPECT_EQ(DervoChangeMusicTitle(kHandle, 2, "AB", c.halfWidth, 1), 1u) << c.what;
    pipe.Verify();
  }
}

TEST_F(TrackTitle, ChangeOfTrackTwoFullWidthFrame) {
  ScriptChange(pipe, kFull, 1, "F8 61 F8 62 83 41", 6, "82 60 82 61");
  EXPECT_EQ(DervoChangeMusicTitle(kHandle, 2, "AB", 0, 1), 1u);
  // The same layout for the other list and entry: 18 03, then 00 01 for track 2, and 00 06 for the
  // three stored pairs.
  EXPECT_EQ(pipe.SentFrames()[4], "00 18 07 02 20 18 03 00 01 30 00 0A 00 50 00 00 04 00 00 00 06 82 60 82 61");
}

TEST_F(TrackTitle, ChangeWhoseReadFailsLeavesTheListOpen) {
  OpenList(pipe, kHalf, kReadOpen);
  // Unlike a plain read, a change has already opened the list, so a refused read is final: no
  // retry and no close are scripted, and the refusal stays as the last error.
  pipe.Command(ReadText(kHalf, 0, 0, 0), Rejected(ReadText(kHalf, 0, 0, 0)));
  EXPECT_EQ(DervoChangeMusicTitle(kHandle, 1, "X", 1, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
}

TEST_F(TrackTitle, ChangeChecksTheEntry) {
  OpenList(pipe, kHalf, kReadOpen);
  TitleInOneAnswer(pipe, kHalf, 2, "41");
  OpenList(pipe, kHalf, kClose);
  OpenList(pipe, kHalf, kWriteOpen);
  // Both sessions run to their end, and only the entry in the write answer is wrong, 5 instead of
  // 2. The result is 0 with a clear last error, as for a plain write.
  pipe.Command(WriteText(kHalf, 2, 0, 1, Bytes("58")), WriteTextAnswer(kHalf, 5, 0x50, 1, 0, 1));
  OpenList(pipe, kHalf, kClose);
  EXPECT_EQ(DervoChangeMusicTitle(kHandle, 3, "X", 1, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(TrackTitle, NullPointersSendNothing) {
  EXPECT_EQ(DervoGetMusicTitle(kHandle, 1, nullptr, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(DervoWriteMusicTitle(kHandle, 1, nullptr, 0, 1, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(DervoChangeMusicTitle(kHandle, 1, nullptr, 1, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  // The pointer check comes before any traffic, so not even an open reaches the transport.
  EXPECT_TRUE(pipe.Calls().empty());
}

}  // namespace
}  // namespace dervo::test
