// SPDX-License-Identifier: MIT
// The simulated recorder's knobs against the exports: strict mode drives the
// open-and-retry paths, latency and INTERIM answers are waited out, and each
// fault is reported as the exchange prescribes, with the next command fine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "sim_recorder.h"

namespace dervo::integration {
namespace {

using Knob = SimRecorder;

// Strict mode answers a read of a closed descriptor REJECTED. These exports
// read first and open only when that fails: the retry succeeds, and the
// REJECTED of the first read is not what the caller sees.
TEST_F(Knob, StrictModeDrivesTheRetryPaths) {
  struct Case {
    const char* what;
    std::function<bool(DeviceHandle)> read;
  } cases[] = {
      {"DervoGetDiscCount", [](DeviceHandle h) { return DervoGetDiscCount(h) == 1; }},
      {"DervoGetMusicTitle",
       [](DeviceHandle h) {
         char title[DERVO_TITLE_BUFFER_SIZE];
         return DervoGetMusicTitle(h, 4, title, 1) == 1 && std::strcmp(title, "Night Highway") == 0;
       }},
      {"DervoGetPlayCounter",
       [](DeviceHandle h) {
         uint32_t track = 0, positionMs = 0;
         return DervoGetPlayCounter(h, &track, &positionMs) == 1 && track == 1;
       }},
      {"DervoGetMusicAttribution",
       [](DeviceHandle h) {
         MusicInfo info{};
         return DervoGetMusicAttribution(h, 9, &info) == 1 && info.bitRate == 66 && info.duration == 450928;
       }},
      {"DervoGetMusicDuration",
       [](DeviceHandle h) {
         uint32_t duration = 0;
         return DervoGetMusicDuration(h, 12, &duration) == 1 && duration == 315000;
       }},
      {"DervoGetDiscOperatingModeStatus",
       [](DeviceHandle h) {
         uint8_t status = 0xFF;
         return DervoGetDiscOperatingModeStatus(h, &status) == 1 && status == sim::kModeStopped;
       }},
  };
  Knobs strict;
  strict.strict = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWith(strict);
    EXPECT_TRUE(c.read(handle));
    EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
  }
}

// Each command is announced only after some polls and some milliseconds, and
// comes after INTERIM answers; the exports wait for the final answer.
TEST_F(Knob, LatencyAndInterimAnswersAreWaitedOut) {
  Knobs slow;
  slow.latencyPolls = 3;
  slow.latencyMs = 10;
  slow.interimAnswers = 2;
  RecorderState state = sim::DemoState();
  state.disc.halfTitle.assign(1000, 'A');
  OpenWith(slow, state);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DervoFileCount(handle), 12);  // open, read, close
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * slow.latencyMs));
  char title[DERVO_TITLE_BUFFER_SIZE];
  ASSERT_EQ(DervoGetDiscName(handle, title, 1), 1u) << "three reads of a long title";
  EXPECT_EQ(std::string(title), std::string(1000, 'A'));
  MusicInfo info{};
  EXPECT_EQ(DervoGetMusicAttribution(handle, 1, &info), 1u);
  EXPECT_EQ(info.duration, 252116u);
  EXPECT_EQ(DervoDeleteFile(handle, 1), 0);
  EXPECT_EQ(ReadBack().disc.tracks.size(), 11u);
  EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
}

TEST_F(Knob, EachFaultFailsOneExportAsTheExchangePrescribes) {
  struct Case {
    const char* what;
    sim::Faults fault;
    int32_t fileCount;
    uint32_t error;
    uint32_t retriable;
  } cases[] = {
      {"the send's status read fails", {.failTransfer = 1}, -1, DERVO_ERROR_USB_TRANSFER, 0},
      {"the send fails", {.failTransfer = 2}, -1, DERVO_ERROR_USB_TRANSFER, 0},
      {"the status poll fails", {.failTransfer = 3}, -1, DERVO_ERROR_USB_TRANSFER, 0},
      {"the answer's read fails", {.failTransfer = 4}, -1, DERVO_ERROR_USB_TRANSFER, 0},
      {"the close's answer fails", {.failTransfer = 12}, -1, DERVO_ERROR_USB_TRANSFER, 0},
      {"REJECTED", {.rejectNext = true}, -1, DERVO_ERROR_REJECTED, 1},
      {"an answer one byte too long", {.wrongLengthNext = true}, -1, DERVO_ERROR_NONE, 1},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Knobs knobs;
    knobs.faults = c.fault;
    SetKnobs(knobs);
    EXPECT_EQ(DervoFileCount(handle), c.fileCount);
    const uint32_t error = LastError();
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(DervoIsRetriable(error), c.retriable);
    EXPECT_EQ(DervoFileCount(handle), 12) << "the next call";
    EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
  }
  Knobs knobs;
  knobs.faults.rejectNext = true;
  SetKnobs(knobs);
  EXPECT_EQ(DervoAllDelete(handle), 0u);
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(ReadBack().disc.tracks.size(), 12u) << "a rejected edit is not carried out";
}

// An answer left waiting from before is read and dropped before the next
// command goes out, as the transfer trace shows.
TEST_F(Knob, AStaleAnswerIsDrainedBeforeTheNextCommand) {
  const std::string trace = dir + "/trace";
  ::setenv("DERVO_USB_TRACE", trace.c_str(), 1);
  Knobs knobs;
  knobs.faults.staleAnswer = true;
  OpenWith(knobs);
  EXPECT_EQ(DervoFileCount(handle), 12);
  EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  const size_t drained = text.str().find(" recv 81: 09 18 08 80 00 01 00\n");
  const size_t sent = text.str().find(" send 80: 00 18 08 10 10 01 01 00\n");
  ASSERT_NE(drained, std::string::npos) << text.str();
  ASSERT_NE(sent, std::string::npos) << text.str();
  EXPECT_LT(drained, sent);
}

}  // namespace
}  // namespace dervo::integration
