// SPDX-License-Identifier: MIT
// Play position and operating status, frame by frame.
#include "info/play_status.h"

#include <gtest/gtest.h>

#include "DervoAPI.h"
#include "recorder_answers.h"
#include "test_util.h"

namespace dervo::test {
namespace {

// Runs the play position and operating status reads against a scripted pipe that pairs each
// request frame with its answer. A good answer is decoded at once; a rejected or too short one
// makes the call send the open-status frame and read a second time, and a rejected open ends it
// there. The variables passed in are preset to odd values, which shows whether a failed call left
// them alone.
const char* kPlayPosition = "00 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 FF 00 00 00 00 00";
const char* kOperatingStatus = "00 18 09 80 01 03 30 88 02 00 30 88 05 00 30 88 06 00 FF 00 00 00 00 00";

// Thirteen data bytes: the track index in bytes 7-8, the time in 9-12.
std::string PositionAnswer(const char* index, const char* time = "00 01 02 43") {
  return ReadAnswer(kPlayPosition, std::string("EE EE EE EE EE EE EE ") + index + " " + time);
}
// Nine data bytes, the status in byte 6.
std::string StatusAnswer(const char* status) {
  return ReadAnswer(kOperatingStatus, std::string("EE EE EE EE EE EE ") + status + " EE EE");
}

using PlayCounter = PipeTest;

TEST_F(PlayCounter, TrackCountsFromOneAndPositionInMilliseconds) {
  struct Case {
    const char* index;
    const char* time;
    uint32_t track, ms;
  } cases[] = {
      {"00 00", "00 01 02 43", 1, 62499},  // 1 min, 2 s, 43 frames
      {"00 04", "00 00 00 00", 5, 0},
      {"01 00", "01 00 00 01", 257, 3600011},
      {"FF FF", "00 59 59 86", 65536, 3599998},
  };
  for (const auto& c : cases) {
    pipe.Command(kPlayPosition, PositionAnswer(c.index, c.time));
    uint32_t track = 0, ms = 0;
    EXPECT_EQ(DervoGetPlayCounter(kHandle, &track, &ms), 1u) << c.index;
    EXPECT_EQ(track, c.track) << c.index;
    EXPECT_EQ(ms, c.ms) << c.time;
  }
}

TEST_F(PlayCounter, RetryPaths) {
  uint32_t track = 7, ms = 7;
  pipe.Command(kPlayPosition, Echo(kPlayPosition, kRejected)).Command(kOpenStatus, Echo(kOpenStatus));
  pipe.Command(kPlayPosition, PositionAnswer("00 04"));
  EXPECT_EQ(DervoGetPlayCounter(kHandle, &track, &ms), 1u) << "the status descriptor stays open";
  EXPECT_EQ(track, 5u);

  // Set once for both failing calls below, so the final checks cover the rejected open as well as
  // the short answers.
  track = ms = 7;
  pipe.Command(kPlayPosition, Echo(kPlayPosition, kRejected)).Command(kOpenStatus, Echo(kOpenStatus, kRejected));
  EXPECT_EQ(DervoGetPlayCounter(kHandle, &track, &ms), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  // Twelve data bytes, 0 to 11: only the frame byte is missing, yet the track, though complete,
  // must not be handed out on its own.
  const std::string shortAnswer = ReadAnswer(kPlayPosition, "EE EE EE EE EE EE EE 00 04 00 01 02");
  pipe.Command(kPlayPosition, shortAnswer).Command(kOpenStatus, Echo(kOpenStatus)).Command(kPlayPosition, shortAnswer);
  EXPECT_EQ(DervoGetPlayCounter(kHandle, &track, &ms), 0u) << "both answers end before byte 12";
  // Both short answers carry a good response code, so no error is recorded, and the rejection of
  // the previous call must no longer show.
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(track, 7u);
  EXPECT_EQ(ms, 7u);
}

TEST_F(PlayCounter, NullPointersSendNothing) {
  uint32_t value = 0;
  EXPECT_EQ(DervoGetPlayCounter(kHandle, nullptr, &value), 0u);
  EXPECT_EQ(DervoGetPlayCounter(kHandle, &value, nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

using OperatingStatus = PipeTest;

TEST_F(OperatingStatus, PassesTheByteOnUnchanged) {
  for (const char* status : {"00", "5A", "80", "FF"}) {
    pipe.Command(kOperatingStatus, StatusAnswer(status));
    // 0x33 is none of the scripted values, so a call that reports success without writing the byte
    // fails the comparison.
    uint8_t got = 0x33;
    EXPECT_EQ(DervoGetDiscOperatingModeStatus(kHandle, &got), 1u);
    EXPECT_EQ(Hex(&got, 1), status);
  }
}

TEST_F(OperatingStatus, RetryPaths) {
  uint8_t status = 0x33;
  pipe.Command(kOperatingStatus, Echo(kOperatingStatus, kRejected)).Command(kOpenStatus, Echo(kOpenStatus));
  pipe.Command(kOperatingStatus, StatusAnswer("21"));
  EXPECT_EQ(DervoGetDiscOperatingModeStatus(kHandle, &status), 1u) << "the status descriptor stays open";
  EXPECT_EQ(status, 0x21);

  status = 0x33;
  pipe.Command(kOperatingStatus, Echo(kOperatingStatus, kRejected)).Command(kOpenStatus, Echo(kOpenStatus, kRejected));
  EXPECT_EQ(DervoGetDiscOperatingModeStatus(kHandle, &status), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  // Six data bytes end at byte 5, just before the status.
  const std::string shortAnswer = ReadAnswer(kOperatingStatus, "EE EE EE EE EE EE");
  pipe.Command(kOperatingStatus, shortAnswer).Command(kOpenStatus, Echo(kOpenStatus));
  pipe.Command(kOperatingStatus, shortAnswer);
  EXPECT_EQ(DervoGetDiscOperatingModeStatus(kHandle, &status), 0u) << "both answers end before byte 6";
  EXPECT_EQ(status, 0x33);
}

TEST_F(OperatingStatus, NullPointerSendsNothing) {
  EXPECT_EQ(DervoGetDiscOperatingModeStatus(kHandle, nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

}  // namespace
}  // namespace dervo::test
