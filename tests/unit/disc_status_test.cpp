// SPDX-License-Identifier: MIT
// Disc presence, track count and write protection, frame by frame.
#include "info/disc_status.h"

#include <gtest/gtest.h>

#include "DervoAPI.h"
#include "recorder_answers.h"
#include "test_util.h"

namespace dervo::test {
namespace {

const char* kPresence = "00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00";
const char* kTrackCount = "00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00";
const char* kWriteProtect = "00 18 06 01 10 10 00 FF 00 00 01 00 0B";

// Nine data bytes, the flag in byte 6.
std::string PresenceAnswer(const char* byte6) {
  // Six bytes come first, so the argument lands at byte 6. Two more follow it, showing that a
  // longer answer is accepted.
  return ReadAnswer(kPresence, std::string("11 22 33 44 55 66 ") + byte6 + " 88 99");
}
// The argument is two bytes, landing at 6 and 7.
std::string CountAnswer(const char* bytes67) {
  return ReadAnswer(kTrackCount, std::string("00 00 00 00 00 00 ") + bytes67);
}

using DiscCount = PipeTest;

// FF and BF differ in the tested bit alone, so the other seven have no say. When the first read
// succeeds, that one command is the whole exchange: no open and no close.
TEST_F(DiscCount, OnlyBit40OfByte6Decides) {
  struct Case {
    const char* byte6;
    int32_t count;
  } cases[] = {{"40", 1}, {"FF", 1}, {"BF", 0}, {"00", 0}};
  for (const auto& c : cases) {
    pipe.Command(kPresence, PresenceAnswer(c.byte6));
    EXPECT_EQ(DervoGetDiscCount(kHandle), c.count) << c.byte6;
  }
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(DiscCount, FailedReadOpensTheStatusDescriptorAndLeavesItOpen) {
  // The refused read leads to an open and a second try. The good second answer clears the error of
  // the first, and no close follows.
  pipe.Command(kPresence, Echo(kPresence, kRejected)).Command(kOpenStatus, Echo(kOpenStatus));
  pipe.Command(kPresence, PresenceAnswer("40"));
  EXPECT_EQ(DervoGetDiscCount(kHandle), 1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(DiscCount, RetryFailures) {
  // The open fails: nothing more is sent.
  pipe.Command(kPresence, Echo(kPresence, kRejected)).Command(kOpenStatus, Echo(kOpenStatus, kRejected));
  EXPECT_EQ(DervoGetDiscCount(kHandle), -1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  // The second read fails too.
  pipe.Command(kPresence, Echo(kPresence, kRejected)).Command(kOpenStatus, Echo(kOpenStatus));
  // The last error now tells of the second read's failed transfer, no longer of the first read's
  // refusal.
  pipe.Idle().FailCommand();
  EXPECT_EQ(DervoGetDiscCount(kHandle), -1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(DiscCount, ShortAnswerFailsBothReads) {
  // Every byte has bit 40 set, so code that looked at a wrong position would report a disc instead
  // of failing.
  const std::string shortAnswer = ReadAnswer(kPresence, "40 40 40 40 40 40");  // ends before byte 6
  pipe.Command(kPresence, shortAnswer).Command(kOpenStatus, Echo(kOpenStatus)).Command(kPresence, shortAnswer);
  EXPECT_EQ(DervoGetDiscCount(kHandle), -1);
  // A short answer counts as a failed read and sets off the open and retry, yet the recorder
  // accepted all three commands, so the result is -1 with a clear last error.
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  uint32_t present = 7;
  // Called directly, the reader sends its one command and leaves the retry to its caller.
  pipe.Command(kPresence, shortAnswer);
  EXPECT_FALSE(ReadDiscPresence(kHandle, present));
  EXPECT_EQ(present, 7u) << "written only on success";
}

using FileCount = PipeTest;

// Index 0 opens, 1 reads and 2 closes; the bytes 01 02 make 1 * 256 + 2 = 258 tracks.
const std::vector<Step> kFileCountSteps = {
    {kOpenTracks, Echo(kOpenTracks)},
    {kTrackCount, CountAnswer("01 02")},
    {kCloseTracks, Echo(kCloseTracks)},
};

// High byte first and unsigned: FF FF is 65535 and cannot be confused with the -1 of a failure.
TEST_F(FileCount, CountsThroughBothBytes) {
  struct Case {
    const char* bytes;
    int32_t count;
  } cases[] = {{"00 00", 0}, {"00 FF", 255}, {"01 02", 258}, {"FF FF", 65535}};
  for (const auto& c : cases) {
    pipe.Command(kOpenTracks, Echo(kOpenTracks)).Command(kTrackCount, CountAnswer(c.bytes));
    pipe.Command(kCloseTracks, Echo(kCloseTracks));
    EXPECT_EQ(DervoFileCount(kHandle), c.count) << c.bytes;
  }
}

TEST_F(FileCount, EachFailingStepEndsTheCall) {
  for (size_t failAt = 0; failAt < kFileCountSteps.size(); ++failAt) {
    ScriptRejectedAt(pipe, kFileCountSteps, failAt);
    // A refused close costs the caller the count, although it was read correctly one step earlier.
    EXPECT_EQ(DervoFileCount(kHandle), -1) << failAt;
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED) << failAt;
  }
}

TEST_F(FileCount, FailedReadLeavesTheListOpenAndTheNextCallOpensItAgain) {
  // Seven data bytes, 0 to 6, so the low half of the count is absent. No close follows the failed
  // read.
  pipe.Command(kOpenTracks, Echo(kOpenTracks)).Command(kTrackCount, ReadAnswer(kTrackCount, "00 00 00 00 00 00 01"));
  EXPECT_EQ(DervoFileCount(kHandle), -1) << "the answer ends before byte 7";
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  // The full sequence again, starting with the open: nothing is remembered about the list still
  // being open.
  ScriptAll(pipe, kFileCountSteps);
  EXPECT_EQ(DervoFileCount(kHandle), 258);
}

using WriteProtected = PipeTest;

// The flag is not inside the echoed command but one byte appended to it, here 40. The index order
// is open, read, close.
const std::vector<Step> kWriteProtectSteps = {
    {kOpenDiscBlocks, Echo(kOpenDiscBlocks)},
    {kWriteProtect, Echo(kWriteProtect, kStable, "40")},
    {kCloseDiscBlocks, Echo(kCloseDiscBlocks)},
};

TEST_F(WriteProtected, OnlyBit40OfTheByteDecides) {
  struct Case {
    const char* byte;
    uint32_t flag;
  } cases[] = {{"40", 1}, {"FF", 1}, {"BF", 0}, {"00", 0}};
  for (const auto& c : cases) {
    pipe.Command(kOpenDiscBlocks, Echo(kOpenDiscBlocks)).Command(kWriteProtect, Echo(kWriteProtect, kStable, c.byte));
    pipe.Command(kCloseDiscBlocks, Echo(kCloseDiscBlocks));
    // Starts at 7, as neither 0 nor 1 would show whether the flag was written. The return value
    // tells success, the flag the answer.
    uint32_t flag = 7;
    EXPECT_EQ(DervoWriteProtected(kHandle, &flag), 1u) << c.byte;
    EXPECT_EQ(flag, c.flag) << c.byte;
  }
}

TEST_F(WriteProtected, EachFailingStepEndsTheCall) {
  const uint32_t written[] = {7, 7, 1};  // the close comes after the flag is written
  for (size_t failAt = 0; failAt < kWriteProtectSteps.size(); ++failAt) {
    ScriptRejectedAt(pipe, kWriteProtectSteps, failAt);
    uint32_t flag = 7;
    // After a refused close the call returns 0 with the flag already set to 1, so the flag means
    // something only when the call returns 1.
    EXPECT_EQ(DervoWriteProtected(kHandle, &flag), 0u) << failAt;
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED) << failAt;
    EXPECT_EQ(flag, written[failAt]) << failAt;
  }
}

TEST_F(WriteProtected, TheByteMustComeAsTheEleventhOperand) {
  // The command has ten operands after its opcode, which makes the appended byte the eleventh. One
  // answer lacks it and the other has a twelfth; both fail, so the length must match exactly. No
  // close is sent after either.
  for (const std::string& answer : {Echo(kWriteProtect, kStable), Echo(kWriteProtect, kStable, "40 00")}) {
    pipe.Command(kOpenDiscBlocks, Echo(kOpenDiscBlocks)).Command(kWriteProtect, answer);
    uint32_t flag = 7;
    EXPECT_EQ(DervoWriteProtected(kHandle, &flag), 0u) << answer;
    EXPECT_EQ(flag, 7u);
  }
}

TEST_F(WriteProtected, NullPointerSendsNothing) {
  EXPECT_EQ(DervoWriteProtected(kHandle, nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

}  // namespace
}  // namespace dervo::test
