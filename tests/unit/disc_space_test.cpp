// SPDX-License-Identifier: MIT
// Recording format and disc space, frame by frame, and the value tables.
#include "info/disc_space.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DervoAPI.h"
#include "avc/time_code.h"
#include "recorder_answers.h"
#include "test_util.h"

namespace dervo::test {
namespace {

const char* kRecordingMode = "00 18 09 80 01 03 30 88 01 00 30 88 05 00 30 88 07 00 FF 00 00 00 00 00";
const char* kCapacity = "00 18 06 02 10 10 00 30 80 03 00 FF 00 00 00 00 00";

// Five BCD bytes: two of hours, then minutes, seconds and frames. A second is 44100 / 512 frames
// and the fraction is dropped: 600 s give 51679.69, so 51679, and 3600 s give 310078.125, so
// 310078.
const char* kTenMinutes = "00 00 10 00 00";  // 51679 frames
const char* kOneHour = "00 01 00 00 00";     // 310078 frames

// Fourteen data bytes: the format code in byte 10, the mono byte in 11, the mode word in 12-13.
std::string ModeAnswer(uint8_t code, uint8_t mono, const char* modeWord = "12 34") {
  // Two hex pairs with their spaces take six characters and the terminator, well within 16.
  char bytes[16];
  std::snprintf(bytes, sizeof bytes, "%02X %02X ", code, mono);
  // The ten leading bytes fill positions 0 to 9, which puts the code at 10. They all differ, so a
  // read at a wrong offset shows up as a wrong value.
  return ReadAnswer(kRecordingMode, "01 02 03 04 05 06 07 08 09 0A " + std::string(bytes) + modeWord);
}
// Twenty-nine data bytes: the disc figure at byte 17, the free space at byte 24.
std::string CapacityAnswer(const char* disc, const char* free) {
  // Bytes 0 to 16 are filler, 17 to 21 the disc figure, 22 and 23 filler again, 24 to 28 the free
  // space. EE holds no BCD digits, so it cannot pass for a real figure.
  return ReadAnswer(kCapacity, Filler(17, "EE") + " " + disc + " EE EE " + free);
}

// The capacity is read and its descriptor closed before the status descriptor is opened for the
// recording mode. Tests index into this order: 0 open, 1 capacity, 2 close, 3 open status, 4 mode,
// 5 close status.
std::vector<Step> SpaceSteps(const char* disc, const char* free, uint8_t code, uint8_t mono) {
  return {
      {kOpenDiscBlocks, Echo(kOpenDiscBlocks)},   {kCapacity, CapacityAnswer(disc, free)},
      {kCloseDiscBlocks, Echo(kCloseDiscBlocks)}, {kOpenStatus, Echo(kOpenStatus)},
      {kRecordingMode, ModeAnswer(code, mono)},   {kCloseStatus, Echo(kCloseStatus)},
  };
}

// The second half of SpaceSteps by itself: 0 open, 1 mode, 2 close.
std::vector<Step> ParameterSteps(uint8_t code, uint8_t mono) {
  return {
      {kOpenStatus, Echo(kOpenStatus)}, {kRecordingMode, ModeAnswer(code, mono)}, {kCloseStatus, Echo(kCloseStatus)}};
}

// Outputs start at values that no row expects from a successful write, so 77 or z afterwards means
// the call left the field alone. The name takes three letters and a terminator.
struct Parameters {
  char codecName[4] = {'z', 'z', 'z', 'z'};
  uint32_t channels = 77;
  uint32_t bitRate = 77;
  uint16_t modeWord = 77;
  uint32_t Get() { return DervoGetRecordingParameters(kHandle, codecName, &channels, &bitRate, &modeWord); }
};

using RecordingParameters = PipeTest;

// Any nonzero mono byte means one channel, but only code 0x90 halves its bit rate for it, from
// 292000 to 146000; 0x92 and 0x93 keep theirs. An unknown code still succeeds and sets channels
// and mode word, leaving name and bit rate as they were.
TEST_F(RecordingParameters, EveryFormatCodeAndMonoByte) {
  struct Case {
    uint8_t code, mono;
    const char* codecName;  // nullptr: left as the caller had it
    uint32_t bitRate, channels;
  } cases[] = {
      {0x90, 0, "VX1", 292000, 2}, {0x90, 1, "VX1", 146000, 1}, {0x90, 2, "VX1", 146000, 1},
      {0x92, 0, "VX3", 132000, 2}, {0x92, 1, "VX3", 132000, 1}, {0x92, 2, "VX3", 132000, 1},
      {0x93, 0, "VX3", 66000, 2},  {0x93, 1, "VX3", 66000, 1},  {0x93, 2, "VX3", 66000, 1},
      {0x91, 0, nullptr, 77, 2},   {0x91, 3, nullptr, 77, 1},   {0x00, 0, nullptr, 77, 2},
  };
  for (const auto& c : cases) {
    ScriptAll(pipe, ParameterSteps(c.code, c.mono));
    Parameters p;
    EXPECT_EQ(p.Get(), 1u) << int(c.code) << "/" << int(c.mono);
    // Comparing four bytes takes in the terminator of a three-letter name as well.
    EXPECT_EQ(std::memcmp(p.codecName, c.codecName ? c.codecName : "zzzz", 4), 0) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(p.bitRate, c.bitRate) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(p.channels, c.channels) << int(c.code) << "/" << int(c.mono);
    // The bytes 12 34 are read high byte first.
    EXPECT_EQ(p.modeWord, 0x1234) << int(c.code) << "/" << int(c.mono);
  }
}

TEST_F(RecordingParameters, EachFailingStepEndsTheCall) {
  const uint16_t modeWord[] = {77, 77, 0x1234};  // written before the close
  for (size_t failAt = 0; failAt < 3; ++failAt) {
    // Rejects the open, the read and the close in turn. The mode word is stored as soon as the
    // read succeeds, while channels and bit rate wait for the close, so a failed call can leave
    // the outputs partly written.
    ScriptRejectedAt(pipe, ParameterSteps(0x90, 0), failAt);
    Parameters p;
    EXPECT_EQ(p.Get(), 0u) << failAt;
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED) << failAt;
    EXPECT_EQ(p.modeWord, modeWord[failAt]) << failAt;
    EXPECT_EQ(p.channels, 77u) << failAt;
    EXPECT_EQ(p.bitRate, 77u) << failAt;
  }
}

TEST_F(RecordingParameters, NullPointersSendNothing) {
  char name[4];
  uint32_t channels, bitRate;
  uint16_t modeWord;
  // Each pointer is null in turn with the others valid, so every one of the four has to be checked
  // before the first command goes out.
  EXPECT_EQ(DervoGetRecordingParameters(kHandle, nullptr, &channels, &bitRate, &modeWord), 0u);
  EXPECT_EQ(DervoGetRecordingParameters(kHandle, name, nullptr, &bitRate, &modeWord), 0u);
  EXPECT_EQ(DervoGetRecordingParameters(kHandle, name, &channels, nullptr, &modeWord), 0u);
  EXPECT_EQ(DervoGetRecordingParameters(kHandle, name, &channels, &bitRate, nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

TEST_F(RecordingParameters, ShortAnswerFails) {
  // Thirteen bytes, 0 to 12: the code and mono byte are there, but the low half of the mode word
  // is not. The code keeps its 7 although byte 10 arrived, so the length is checked before
  // anything is stored.
  pipe.Command(kRecordingMode, ReadAnswer(kRecordingMode, "01 02 03 04 05 06 07 08 09 0A 90 00 12"));
  uint8_t code = 7, mono = 7;
  uint16_t modeWord = 7;
  EXPECT_FALSE(ReadRecordingMode(kHandle, code, mono, modeWord)) << "ends before byte 13";
  EXPECT_EQ(code, 7);
  EXPECT_EQ(modeWord, 7);
}

using FileSpace = PipeTest;

// The byte figure is scaled from the full frame count, not from the halved one: 0x90 in mono gives
// 51679 / 2 = 25839 frames but 51679 * 212 = 10955948 bytes, where 25839 * 424 would be 10955736.
// For 0x90 a mono byte other than 0 or 1 counts as unknown here, unlike in
// DervoGetRecordingParameters, and unknown formats give plain frames in both units.
TEST_F(FileSpace, EveryFormatCodeAndMonoByteInBothUnits) {
  // A free space of 51679 frames, odd, so that the halving shows.
  struct Case {
    uint8_t code, mono;
    int32_t frames, bytes;
  } cases[] = {
      {0x90, 0, 51679, 21911896}, {0x90, 1, 25839, 10955948}, {0x90, 2, 51679, 51679},    {0x90, 0xFF, 51679, 51679},
      {0x92, 0, 25839, 10955948}, {0x92, 1, 25839, 10955948}, {0x92, 2, 25839, 10955948}, {0x93, 0, 12919, 5477974},
      {0x93, 1, 12919, 5477974},  {0x93, 9, 12919, 5477974},  {0x91, 0, 51679, 51679},    {0x00, 1, 51679, 51679},
  };
  for (const auto& c : cases) {
    // Any nonzero value asks for bytes, negative ones too.
    for (int32_t inBytes : {0, 1, -3}) {
      ScriptAll(pipe, SpaceSteps(kOneHour, kTenMinutes, c.code, c.mono));
      EXPECT_EQ(DervoFileSpace(kHandle, inBytes), inBytes != 0 ? c.bytes : c.frames)
          << int(c.code) << "/" << int(c.mono) << " inBytes " << inBytes;
    }
  }
}

TEST_F(FileSpace, EachFailingStepEndsTheCall) {
  const auto steps = SpaceSteps(kOneHour, kTenMinutes, 0x90, 0);
  for (size_t failAt = 0; failAt < steps.size(); ++failAt) {
    ScriptRejectedAt(pipe, steps, failAt);
    // Even a refused last close gives -1, though both figures have been read by then.
    EXPECT_EQ(DervoFileSpace(kHandle, 1), -1) << failAt;
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED) << failAt;
  }
  // The open goes through and the next command fails in the transfer itself, which has an error
  // code of its own, apart from a recorder's refusal.
  pipe.Command(kOpenDiscBlocks, Echo(kOpenDiscBlocks)).Idle().FailCommand();
  EXPECT_EQ(DervoFileSpace(kHandle, 0), -1);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

using DeviceInfoTest = PipeTest;

// Fills every word with a marker, each reserved word with its own, so that stray writes and
// swapped words both show.
DeviceInfo Marked() {
  DeviceInfo info;
  for (uint32_t i = 0; i < 8; ++i) info.reserved[i] = 0xA5A50000u + i;
  info.discSpace = info.freeSpace = 0xDEADBEEF;
  return info;
}

void ExpectReservedUntouched(const DeviceInfo& info) {
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(info.reserved[i], 0xA5A50000u + i) << "word " << i;
}

// The factor turns frames into bytes: 424 for 0x90, half of it for 0x90 in mono and for 0x92, a
// quarter (106) for 0x93, and 1 where the format is unknown. Ten minutes in 0x92 give 51679 * 212
// = 10955948.
TEST_F(DeviceInfoTest, ScalesBothFiguresAndLeavesWordsZeroToSevenAlone) {
  // One hour of disc (310078 frames), ten minutes free (51679 frames).
  struct Case {
    uint8_t code, mono;
    uint32_t factor;
  } cases[] = {
      {0x90, 0, 424}, {0x90, 1, 212}, {0x90, 2, 1}, {0x92, 0, 212}, {0x92, 5, 212},
      {0x93, 0, 106}, {0x93, 1, 106}, {0x91, 0, 1}, {0xFF, 1, 1},
  };
  for (const auto& c : cases) {
    ScriptAll(pipe, SpaceSteps(kOneHour, kTenMinutes, c.code, c.mono));
    DeviceInfo info = Marked();
    EXPECT_EQ(DervoGetDeviceInfo(kHandle, &info), 1u) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(info.discSpace, 310078u * c.factor) << int(c.code) << "/" << int(c.mono);
    EXPECT_EQ(info.freeSpace, 51679u * c.factor) << int(c.code) << "/" << int(c.mono);
    ExpectReservedUntouched(info);
  }
}

TEST_F(DeviceInfoTest, HoursAreTwoBcdBytes) {
  // An unknown format leaves the figures in frames, as the capacity block gave them.
  ScriptAll(pipe, SpaceSteps("01 00 00 00 00", "00 01 00 00 00", 0x91, 0));
  DeviceInfo info = Marked();
  ASSERT_EQ(DervoGetDeviceInfo(kHandle, &info), 1u);
  EXPECT_EQ(info.discSpace, TimeToFrames(100, 0, 0, 0)) << "01 00 is a hundred hours";
  EXPECT_EQ(info.freeSpace, 310078u) << "00 01 is one hour";
  // Minutes, seconds and frames each take one BCD byte.
  ScriptAll(pipe, SpaceSteps("00 00 01 02 43", "00 12 34 56 78", 0x91, 0));
  ASSERT_EQ(DervoGetDeviceInfo(kHandle, &info), 1u);
  // One minute and two seconds are 62 s: 62 * 44100 / 512 = 5340 whole frames, and the frames byte
  // 43 is added after the division, giving 5383.
  EXPECT_EQ(info.discSpace, 62u * 44100 / 512 + 43);
  // The product 45296 * 44100 = 1997553600 still fits 32 bits unsigned, so the expected value is
  // exact: 3901471 + 78 = 3901549.
  EXPECT_EQ(info.freeSpace, (12u * 3600 + 34 * 60 + 56) * 44100 / 512 + 78);
}

TEST_F(DeviceInfoTest, ProductsWrapAt32Bits) {
  ScriptAll(pipe, SpaceSteps("01 00 00 00 00", kTenMinutes, 0x90, 0));
  DeviceInfo info = Marked();
  ASSERT_EQ(DervoGetDeviceInfo(kHandle, &info), 1u);
  // The figure is cut to its low 32 bits without any sign of it: the call still returns 1, so a
  // very large disc can report a small size.
  EXPECT_EQ(info.discSpace, static_cast<uint32_t>(TimeToFrames(100, 0, 0, 0) * 424u));
}

TEST_F(DeviceInfoTest, EachFailingStepEndsTheCallLeavingFramesUnscaled) {
  const auto steps = SpaceSteps(kOneHour, kTenMinutes, 0x90, 0);
  for (size_t failAt = 0; failAt < steps.size(); ++failAt) {
    ScriptRejectedAt(pipe, steps, failAt);
    DeviceInfo info = Marked();
    // Scaling waits until the status descriptor is closed. A failure at any step from 2 to 5
    // therefore returns 0 with frame counts in the record, which a caller must not take for bytes.
    EXPECT_EQ(DervoGetDeviceInfo(kHandle, &info), 0u) << failAt;
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED) << failAt;
    // After the capacity block was read its figures stay in the record, in frames.
    EXPECT_EQ(info.freeSpace, failAt <= 1 ? 0xDEADBEEF : 51679u) << failAt;
    EXPECT_EQ(info.discSpace, failAt <= 1 ? 0xDEADBEEF : 310078u) << failAt;
    ExpectReservedUntouched(info);
  }
}

TEST_F(DeviceInfoTest, NullInfoSendsNothing) {
  EXPECT_EQ(DervoGetDeviceInfo(kHandle, nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

TEST_F(DeviceInfoTest, ShortCapacityBlockFails) {
  // The disc figure at 17 to 21 is complete and only byte 28, the last of the free space, is
  // absent; still neither field is written.
  pipe.Command(kCapacity, ReadAnswer(kCapacity, Filler(17) + " 00 01 00 00 00 00 00 00 10 00 00"));  // 28 bytes
  DeviceInfo info = Marked();
  EXPECT_FALSE(ReadCapacityBlock(kHandle, info));
  EXPECT_EQ(info.freeSpace, 0xDEADBEEF);
  EXPECT_EQ(info.discSpace, 0xDEADBEEF);
}

}  // namespace
}  // namespace dervo::test
