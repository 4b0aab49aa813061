// SPDX-License-Identifier: MIT
// Recording set-up: record, rehearsal, plugs and the exclusive log-in.
#include <gtest/gtest.h>

#include <string>

#include "DervoAPI.h"
#include "command_cases.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using Recording = PipeTest;

constexpr int64_t kFail = DERVO_E_FAIL;
constexpr uint32_t kUntouched = 0xDEADBEEF;

TEST_F(Recording, EveryExportAgainstEveryAnswer) {
  uint32_t track = kUntouched;
  // An answer that echoes the request carries index FF FF: track 65536.
  auto newTrack = [&](bool passed) {
    EXPECT_EQ(track, passed ? 65536u : kUntouched);
    track = kUntouched;
  };
  RunCases({
      {DERVO_CALL_CASE(DervoRecordNewTrack(kHandle, 0, &track, 1)), "00 18 C2 FF 00 00 01 00 FF FF", 0, kFail,
       newTrack},
      {DERVO_CALL_CASE(DervoRecordNewTrack(kHandle, 0, &track, 0)), "02 18 C2 FF 00 00 01 00 FF FF", 0, kFail,
       newTrack},
      {DERVO_CALL_CASE(DervoEnterRehearsalModePart1(kHandle, 2, 1000, 3, 3723000, 0, 1)),
       "00 18 C7 FF 00 00 00 00 00 00 01 00 00 01 00 00 00 02 01 02 03 00", 0, kFail},
      {DERVO_CALL_CASE(DervoEnterRehearsalModePart1(kHandle, 2, 1000, 3, 3723000, 0, 0)),
       "02 18 C7 FF 00 00 00 00 00 00 01 00 00 01 00 00 00 02 01 02 03 00", 0, kFail},
      // Mode 1 travels as 03: bit 0x02 marks the four-position form.
      {DERVO_CALL_CASE(DervoEnterRehearsalModePart2(kHandle, 1, 0, 1, 61500, 2, 0, 2, 3723000, 1, 1)),
       "00 18 C7 FF 03 00 00 00 "
       "00 00 00 00 00 00 00 "  // position A
       "00 00 00 00 01 01 41 "  // position B
       "00 00 01 00 00 00 00 "  // position C
       "00 00 01 01 02 03 00",  // position D
       0, kFail},
      {DERVO_CALL_CASE(DervoEnterRehearsalModePart2(kHandle, 1, 0, 1, 61500, 2, 0, 2, 3723000, 1, 0)),
       "02 18 C7 FF 03 00 00 00 "
       "00 00 00 00 00 00 00 "  // position A
       "00 00 00 00 01 01 41 "  // position B
       "00 00 01 00 00 00 00 "  // position C
       "00 00 01 01 02 03 00",  // position D
       0, kFail},
      {DERVO_CALL_CASE(DervoConfigureSourcePlug(kHandle, 0x12, 0x34, 1)), "00 18 D1 FF 01 00 00 00 88 08 12 34 00", 0,
       kFail},
      {DERVO_CALL_CASE(DervoConfigureSourcePlug(kHandle, 0x12, 0x34, 0)), "02 18 D1 FF 01 00 00 00 88 08 12 34 00", 0,
       kFail},
      {DERVO_CALL_CASE(DervoConfigureDestinationPlug(kHandle, "VX3", 2, 132000, 0, 1)),
       "00 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 92 00 00 00", 0, kFail},
      {DERVO_CALL_CASE(DervoConfigureDestinationPlug(kHandle, "VX3", 2, 132000, 0, 0)),
       "02 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 92 00 00 00", 0, kFail},
      {DERVO_CALL_CASE(DervoExclusiveLogIn(kHandle, 0x0F)), "00 FF 01 0F FF FF FF FF FF FF FF FF FF FF FF FF", 1, 0},
  });
}

TEST_F(Recording, ModesTracksAndTimesOnTheWire) {
  uint32_t track = 0;
  RunCases(
      {
          // Byte arguments keep their low 8 bits.
          {DERVO_CALL_CASE(DervoRecordNewTrack(kHandle, 0x1A5, &track, -1)), "00 18 C2 FF A5 00 01 00 FF FF", 0, kFail},
          {DERVO_CALL_CASE(DervoEnterRehearsalModePart1(kHandle, 1, 0, 1, 0, 0x1FF, 1)),
           "00 18 C7 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0, kFail},
          {DERVO_CALL_CASE(DervoEnterRehearsalModePart2(kHandle, 1, 0, 1, 0, 1, 0, 1, 0, 0x100, 1)),
           "00 18 C7 FF 02 00 00 00 "
           "00 00 00 00 00 00 00 "  // position A
           "00 00 00 00 00 00 00 "  // position B
           "00 00 00 00 00 00 00 "  // position C
           "00 00 00 00 00 00 00",  // position D
           0, kFail},
          {DERVO_CALL_CASE(DervoEnterRehearsalModePart2(kHandle, 1, 0, 1, 0, 1, 0, 1, 0, 0xFD, 1)),
           "00 18 C7 FF FF 00 00 00 "
           "00 00 00 00 00 00 00 "  // position A
           "00 00 00 00 00 00 00 "  // position B
           "00 00 00 00 00 00 00 "  // position C
           "00 00 00 00 00 00 00",  // position D
           0, kFail},
          {DERVO_CALL_CASE(DervoConfigureSourcePlug(kHandle, 0x112, 0xFFFFFF34, 1)),
           "00 18 D1 FF 01 00 00 00 88 08 12 34 00", 0, kFail},
          {DERVO_CALL_CASE(DervoExclusiveLogIn(kHandle, 0x10F)), "00 FF 01 0F FF FF FF FF FF FF FF FF FF FF FF FF", 1,
           0},
          // Positions: track - 1 cut to 16 bits, a negative time with bit 7 of its hours set.
          {DERVO_CALL_CASE(DervoEnterRehearsalModePart1(kHandle, 0, -1000, 258, -3723456, 0, 1)),
           "00 18 C7 FF 00 00 00 00 00 FF FF 80 00 01 00 00 01 01 81 02 03 38", 0, kFail},
          {DERVO_CALL_CASE(DervoEnterRehearsalModePart2(kHandle, 0, -1000, 258, 999, 65537, 0, 2, -61500, 0, 1)),
           "00 18 C7 FF 02 00 00 00 "
           "00 FF FF 80 00 01 00 "  // position A
           "00 01 01 00 00 00 83 "  // position B
           "00 00 00 00 00 00 00 "  // position C
           "00 00 01 80 01 01 41",  // position D
           0, kFail},
      },
      YesOnly());
}

// The new track's index comes in the answer's operand bytes 5-6, whatever the
// request carried there; the host's number is the index + 1.
TEST_F(Recording, RecordNewTrackReadsTheNewTrackNumber) {
  struct Case {
    const char* answer;
    uint32_t track;
  } cases[] = {
      {"09 18 C2 FF 00 00 01 00 00 04", 5},      {"09 18 C2 FF 00 00 01 00 01 01", 258},
      {"0D 18 C2 FF 00 00 01 00 12 34", 0x1235}, {"09 18 C2 FF 00 00 01 00 FF FE", 65535},
      {"09 18 C2 FF 00 00 01 00 FF FF", 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedPipe script;
    script.Command("00 18 C2 FF 00 00 01 00 FF FF", c.answer);
    uint32_t track = kUntouched;
    EXPECT_EQ(DervoRecordNewTrack(kHandle, 0, &track, 1), DERVO_S_OK);
    EXPECT_EQ(track, c.track);
  }
}

// Format code, mono byte and mode word: bytes 14-17 of the destination frame.
TEST_F(Recording, DestinationFormat) {
  struct Case {
    const char* codec;
    uint32_t channels;
    int32_t bitRate;
    uint32_t modeWord;
    const char* tail;
  } cases[] = {
      {"VX3", 2, 132000, 0, "92 00 00 00"},      {"VX3", 2, 66000, 0, "93 00 00 00"},
      {"VX3", 2, 0, 0, "93 00 00 00"},           {"VX3", 2, 132001, 0, "93 00 00 00"},
      {"VX3", 2, -132000, 0, "93 00 00 00"},     {"VX1", 2, 132000, 0, "90 00 00 00"},
      {"VX1", 2, 292000, 0, "90 00 00 00"},      {"PCM", 2, 132000, 0, "90 00 00 00"},
      {"vx3", 2, 132000, 0, "90 00 00 00"},      {"VX3 ", 2, 132000, 0, "90 00 00 00"},
      {"VX", 2, 132000, 0, "90 00 00 00"},       {"", 2, 132000, 0, "90 00 00 00"},
      {"VX3", 1, 132000, 0, "92 01 00 00"},      {"VX1", 1, 146000, 0, "90 01 00 00"},
      {"VX3", 0, 66000, 0, "93 00 00 00"},       {"VX3", 3, 66000, 0, "93 00 00 00"},
      {"VX3", 2, 132000, 0x1234, "92 00 12 34"}, {"VX3", 2, 132000, 0x51234, "92 00 12 34"},
  };
  for (const auto& c : cases) {
    const std::string frame = std::string("00 18 D1 FF 01 00 01 00 88 07 80 E0 01 10 ") + c.tail;
    SCOPED_TRACE(std::string("\"") + c.codec + "\", " + std::to_string(c.channels) + ", " + std::to_string(c.bitRate) +
                 ": " + frame);
    ScriptedPipe script;
    script.Command(frame, Hex(Yes(Bytes(frame))));
    EXPECT_EQ(DervoConfigureDestinationPlug(kHandle, c.codec, c.channels, c.bitRate, c.modeWord, 1), DERVO_S_OK);
  }
}

// A null out-pointer or codec name fails before anything is sent, with no
// code of its own.
TEST_F(Recording, NullPointersSendNothing) {
  platform::SetLastErrorValue(DERVO_ERROR_REJECTED);
  EXPECT_EQ(DervoRecordNewTrack(kHandle, 0, nullptr, 1), DERVO_E_FAIL);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  platform::SetLastErrorValue(DERVO_ERROR_REJECTED);
  EXPECT_EQ(DervoConfigureDestinationPlug(kHandle, nullptr, 2, 132000, 0, 1), DERVO_E_FAIL);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(DervoConfigureDestinationPlug(kHandle, nullptr, 2, 132000, 0, 0), DERVO_E_FAIL);
  EXPECT_TRUE(pipe.Calls().empty());
}

}  // namespace
}  // namespace dervo::test
