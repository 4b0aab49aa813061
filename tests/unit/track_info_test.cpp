// SPDX-License-Identifier: MIT
// Track encoding, duration and attribute bit, frame by frame.
#include "info/track_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DervoAPI.h"
#include "recorder_answers.h"
#include "test_util.h"

namespace dervo::test {
namespace {

// The three reads of a track, with its index (track - 1) as hex.
std::string EncodingFrame(const std::string& index = "00 00") {
  return "00 18 06 02 20 10 01 " + index + " 30 80 07 00 FF 00 00 00 00 00";
}
std::string DurationFrame(const std::string& index = "00 00") {
  return "00 18 06 02 20 10 01 " + index + " 30 00 01 00 FF 00 00 00 00 00";
}
std::string FlagFrame(const std::string& index = "00 00") {
  return "00 18 06 01 20 10 01 " + index + " FF 00 00 01 00 08";
}

// Ten data bytes, the format code in byte 8 and the mono byte in byte 9.
std::string EncodingAnswer(uint8_t code, uint8_t mono, const std::string& index = "00 00") {
  char bytes[8];
  std::snprintf(bytes, sizeof bytes, "%02X %02X", code, mono);
  return ReadAnswer(EncodingFrame(index), "EE EE EE EE EE EE EE EE " + std::string(bytes));
}
// Twelve data bytes, the length in bytes 7-11; by default 0:03:25 and 10
// frames: 205116 ms, 17667 frames.
std::string DurationAnswer(const std::string& index = "00 00", const char* time = "00 00 03 25 10") {
  return ReadAnswer(DurationFrame(index), std::string("EE EE EE EE EE EE EE ") + time);
}
std::string FlagAnswer(const std::string& index = "00 00", const char* byte = "01") {
  return Echo(FlagFrame(index), kStable, byte);
}

std::vector<Step> AttributionSteps(uint8_t code = 0x90, uint8_t mono = 0) {
  return {
      {EncodingFrame(), EncodingAnswer(code, mono)}, {DurationFrame(), DurationAnswer()}, {FlagFrame(), FlagAnswer()}};
}

MusicInfo Marked() {
  MusicInfo info;
  std::memset(&info, 0xEE, sizeof info);
  for (uint8_t i = 0; i < 20; ++i) info.reserved[i] = static_cast<uint8_t>(0xA0 + i);
  return info;
}

void ExpectReservedUntouched(const MusicInfo& info) {
  for (uint8_t i = 0; i < 20; ++i) EXPECT_EQ(info.reserved[i], 0xA0 + i) << "reserved byte " << int(i);
}

using MusicAttribution = PipeTest;

TEST_F(MusicAttribution, TrackSpecifier) {
  struct Case {
    uint32_t track;
    const char* index;
  } cases[] = {{1, "00 00"}, {256, "00 FF"}, {257, "01 00"}, {0, "FF FF"}, {65537, "00 00"}};
  for (const auto& c : cases) {
    pipe.Command(EncodingFrame(c.index), EncodingAnswer(0x90, 0, c.index));
    pipe.Command(DurationFrame(c.index), DurationAnswer(c.index));
    pipe.Command(FlagFrame(c.index), FlagAnswer(c.index));
    MusicInfo info = Marked();
    EXPECT_EQ(DervoGetMusicAttribution(kHandle, c.track, &info), 1u) << c.track;
  }
}

TEST_F(MusicAttribution, EveryRowOfTheEncodingTable) {
  // 17667 frames long.
  struct Case {
    uint8_t code, mono;
    const char* codecName;
    uint16_t bitRate, halfRate;
    uint32_t size;
  } cases[] = {
      {0x90, 0, "VX1", 292, 0, 7490808}, {0x90, 1, "VX1", 146, 1, 3745404}, {0x90, 2, "VX1", 146, 1, 3745404},
      {0x92, 0, "VX3", 132, 0, 3745404}, {0x92, 1, "VX3", 132, 0, 3745404}, {0x93, 0, "VX3", 66, 1, 1872702},
      {0x93, 1, "VX3", 66, 1, 1872702},  {0x91, 0, "VX3", 66, 1, 1872702},  {0x00, 7, "VX3", 66, 1, 1872702},
  };
  for (const auto& c : cases) {
    ScriptAll(pipe, AttributionSteps(c.code, c.mono));
    MusicInfo info = Marked();
    ASSERT_EQ(DervoGetMusicAttribution(kHandle, 1, &info), 1u) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(std::memcmp(info.codecName, c.codecName, 4), 0) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(info.bitRate, c.bitRate) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(info.halfRate, c.halfRate) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(info.size, c.size) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(info.duration, 205116u);
    EXPECT_EQ(info.attributeFlag, 1u);
    ExpectReservedUntouched(info);
  }
}

TEST_F(MusicAttribution, AttributeFlagIsBitZero) {
  struct Case {
    const char* byte;
    uint32_t flag;
  } cases[] = {{"01", 1}, {"FF", 1}, {"FE", 0}, {"00", 0}};
  for (const auto& c : cases) {
    pipe.Command(EncodingFrame(), EncodingAnswer(0x90, 0)).Command(DurationFrame(), DurationAnswer());
    pipe.Command(FlagFrame(), FlagAnswer("00 00", c.byte));
    MusicInfo info = Marked();
    ASSERT_EQ(DervoGetMusicAttribution(kHandle, 1, &info), 1u) << c.byte;
    EXPECT_EQ(info.attributeFlag, c.flag) << c.byte;
  }
}

TEST_F(MusicAttribution, LaterFailuresLeaveEarlierFieldsWritten) {
  const auto steps = AttributionSteps();
  ScriptRejectedAt(pipe, steps, 1);  // the duration
  MusicInfo info = Marked();
  EXPECT_EQ(DervoGetMusicAttribution(kHandle, 1, &info), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(std::memcmp(info.codecName, "VX1", 4), 0);
  EXPECT_EQ(info.bitRate, 292);
  EXPECT_EQ(info.duration, 0xEEEEEEEEu);
  EXPECT_EQ(info.size, 0xEEEEEEEEu);

  ScriptRejectedAt(pipe, steps, 2);  // the flag
  info = Marked();
  EXPECT_EQ(DervoGetMusicAttribution(kHandle, 1, &info), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(info.duration, 205116u);
  EXPECT_EQ(info.size, 7490808u);
  EXPECT_EQ(info.attributeFlag, 0xEEEEEEEEu);
  ExpectReservedUntouched(info);
}

TEST_F(MusicAttribution, FailedFirstReadOpensTheTrackListAndLeavesItOpen) {
  pipe.Command(EncodingFrame(), Echo(EncodingFrame(), kRejected)).Command(kOpenTracks, Echo(kOpenTracks));
  ScriptAll(pipe, AttributionSteps(0x92, 0));
  MusicInfo info = Marked();
  EXPECT_EQ(DervoGetMusicAttribution(kHandle, 1, &info), 1u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(info.size, 3745404u);
}

TEST_F(MusicAttribution, RetryFailures) {
  MusicInfo info = Marked();
  pipe.Command(EncodingFrame(), Echo(EncodingFrame(), kRejected)).Command(kOpenTracks, Echo(kOpenTracks, kRejected));
  EXPECT_EQ(DervoGetMusicAttribution(kHandle, 1, &info), 0u) << "the open fails";
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  pipe.Command(EncodingFrame(), Echo(EncodingFrame(), kRejected)).Command(kOpenTracks, Echo(kOpenTracks));
  pipe.Command(EncodingFrame(), ReadAnswer(EncodingFrame(), "EE EE EE EE EE EE EE EE 90"));
  EXPECT_EQ(DervoGetMusicAttribution(kHandle, 1, &info), 0u) << "the second read ends before byte 9";
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(info.bitRate, 0xEEEE);
}

TEST_F(MusicAttribution, NullInfoSendsNothing) {
  EXPECT_EQ(DervoGetMusicAttribution(kHandle, 1, nullptr), 0u);
  EXPECT_EQ(DervoGetMusicInfo(kHandle, 1, nullptr), -1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

using MusicInfoTest = PipeTest;

TEST_F(MusicInfoTest, FillsTheRecordAsAttributionDoesWithZeroOrMinusOne) {
  ScriptAll(pipe, AttributionSteps(0x93, 1));
  ScriptAll(pipe, AttributionSteps(0x93, 1));
  MusicInfo viaAttribution = Marked();
  MusicInfo viaInfo = Marked();
  EXPECT_EQ(DervoGetMusicAttribution(kHandle, 1, &viaAttribution), 1u);
  EXPECT_EQ(DervoGetMusicInfo(kHandle, 1, &viaInfo), 0);
  EXPECT_EQ(std::memcmp(&viaAttribution, &viaInfo, sizeof viaInfo), 0);

  ScriptRejectedAt(pipe, AttributionSteps(), 2);
  EXPECT_EQ(DervoGetMusicInfo(kHandle, 1, &viaInfo), -1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
}

using MusicDuration = PipeTest;

TEST_F(MusicDuration, ReadsTheLengthAlone) {
  pipe.Command(DurationFrame("01 00"), DurationAnswer("01 00", "00 01 02 03 43"));
  uint32_t ms = 7;
  EXPECT_EQ(DervoGetMusicDuration(kHandle, 257, &ms), 1u);
  EXPECT_EQ(ms, 3723000u + 43 * 5120 / 441);
}

TEST_F(MusicDuration, RetryPaths) {
  uint32_t ms = 7;
  pipe.Command(DurationFrame(), Echo(DurationFrame(), kRejected)).Command(kOpenTracks, Echo(kOpenTracks));
  pipe.Command(DurationFrame(), DurationAnswer());
  EXPECT_EQ(DervoGetMusicDuration(kHandle, 1, &ms), 1u) << "the track list stays open";
  EXPECT_EQ(ms, 205116u);

  ms = 7;
  pipe.Command(DurationFrame(), Echo(DurationFrame(), kRejected)).Command(kOpenTracks, Echo(kOpenTracks, kRejected));
  EXPECT_EQ(DervoGetMusicDuration(kHandle, 1, &ms), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  pipe.Command(DurationFrame(), Echo(DurationFrame(), kRejected)).Command(kOpenTracks, Echo(kOpenTracks));
  pipe.Command(DurationFrame(), Echo(DurationFrame(), kRejected));
  EXPECT_EQ(DervoGetMusicDuration(kHandle, 1, &ms), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(ms, 7u);
}

TEST_F(MusicDuration, NullPointerSendsNothing) {
  EXPECT_EQ(DervoGetMusicDuration(kHandle, 1, nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

using TrackReads = PipeTest;

TEST_F(TrackReads, ShortAnswersFail) {
  MusicInfo info = Marked();
  uint32_t ms = 7, frames = 7;
  pipe.Command(EncodingFrame(), ReadAnswer(EncodingFrame(), "EE EE EE EE EE EE EE EE 90"));
  EXPECT_FALSE(ReadTrackEncoding(kHandle, 1, info)) << "ends before byte 9";
  pipe.Command(DurationFrame(), ReadAnswer(DurationFrame(), "EE EE EE EE EE EE EE 00 00 03 25"));
  EXPECT_FALSE(ReadTrackDuration(kHandle, 1, ms, frames)) << "ends before byte 11";
  pipe.Command(FlagFrame(), Echo(FlagFrame(), kStable));
  EXPECT_FALSE(ReadTrackFlag(kHandle, 1, info)) << "the byte read is missing";
  EXPECT_EQ(ms, 7u);
  EXPECT_EQ(frames, 7u);
  EXPECT_EQ(info.bitRate, 0xEEEE);
  EXPECT_EQ(info.attributeFlag, 0xEEEEEEEEu);
}

TEST_F(TrackReads, DurationInMillisecondsAndFrames) {
  pipe.Command(DurationFrame(), DurationAnswer());
  uint32_t ms = 0, frames = 0;
  ASSERT_TRUE(ReadTrackDuration(kHandle, 1, ms, frames));
  EXPECT_EQ(ms, 205116u);
  EXPECT_EQ(frames, 17667u);
}

}  // namespace
}  // namespace dervo::test
