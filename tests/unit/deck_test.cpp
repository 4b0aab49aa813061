// SPDX-License-Identifier: MIT
// Deck control: positioning, play, stop, power and eject, frame by frame.
#include <gtest/gtest.h>

#include "DervoAPI.h"
#include "command_cases.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using Deck = PipeTest;

constexpr int64_t kFail = DERVO_E_FAIL;

TEST_F(Deck, EveryExportAgainstEveryAnswer) {
  RunCases({
      {DERVO_CALL_CASE(DervoSearchAudioTrack(kHandle, 1)), "00 18 50 FF 01 00 00 00 00 00 00", 1, 0},
      {DERVO_CALL_CASE(DervoAMSByTrack(kHandle, 3)), "00 18 50 FF 10 00 00 00 00 00 03", 1, 0},
      {DERVO_CALL_CASE(DervoAMSByTrackHMSF(kHandle, 2, 61500)), "00 18 50 FF 00 00 00 00 00 00 01 00 01 01 41", 1, 0},
      {DERVO_CALL_CASE(DervoPlayAudio(kHandle, 0x175)), "00 18 C3 FF 75 00 00 00", 1, 0},
      {DERVO_CALL_CASE(DervoStopPlay(kHandle)), "00 18 C5 FF 00 00 00 00", 1, 0},
      {DERVO_CALL_CASE(DervoStopRecord(kHandle)), "00 18 C5 FF 00 00 01 00", 0, kFail},
      {DERVO_CALL_CASE(DervoPower(kHandle, 1, 1)), "00 FF B2 70", 0, kFail},
      {DERVO_CALL_CASE(DervoPower(kHandle, 0, 1)), "00 FF B2 60", 0, kFail},
      {DERVO_CALL_CASE(DervoPower(kHandle, 1, 0)), "02 FF B2 70", 0, kFail},
      {DERVO_CALL_CASE(DervoEject(kHandle, 1)), "00 18 C1 FF 60 00", 0, kFail},
      {DERVO_CALL_CASE(DervoEject(kHandle, 0)), "02 18 C1 FF 60 00", 0, kFail},
  });
}

TEST_F(Deck, TracksTimesAndModesOnTheWire) {
  RunCases(
      {
          // The search and the timed skip send track - 1, cut to 16 bits.
          {DERVO_CALL_CASE(DervoSearchAudioTrack(kHandle, 258)), "00 18 50 FF 01 00 00 00 00 01 01", 1, 0},
          {DERVO_CALL_CASE(DervoSearchAudioTrack(kHandle, 0)), "00 18 50 FF 01 00 00 00 00 FF FF", 1, 0},
          {DERVO_CALL_CASE(DervoSearchAudioTrack(kHandle, 65537)), "00 18 50 FF 01 00 00 00 00 00 00", 1, 0},
          {DERVO_CALL_CASE(DervoAMSByTrackHMSF(kHandle, 258, 3723456)), "00 18 50 FF 00 00 00 00 00 01 01 01 02 03 38",
           1, 0},
          {DERVO_CALL_CASE(DervoAMSByTrackHMSF(kHandle, 0, 999)), "00 18 50 FF 00 00 00 00 00 FF FF 00 00 00 83", 1, 0},
          {DERVO_CALL_CASE(DervoAMSByTrackHMSF(kHandle, 1, -1000)), "00 18 50 FF 00 00 00 00 00 00 00 80 00 01 00", 1,
           0},
          // The plain skip sends the track as given.
          {DERVO_CALL_CASE(DervoAMSByTrack(kHandle, 1)), "00 18 50 FF 10 00 00 00 00 00 01", 1, 0},
          {DERVO_CALL_CASE(DervoAMSByTrack(kHandle, 258)), "00 18 50 FF 10 00 00 00 00 01 02", 1, 0},
          {DERVO_CALL_CASE(DervoAMSByTrack(kHandle, 0)), "00 18 50 FF 10 00 00 00 00 00 00", 1, 0},
          {DERVO_CALL_CASE(DervoAMSByTrack(kHandle, 0x10003)), "00 18 50 FF 10 00 00 00 00 00 03", 1, 0},
          // Modes keep their low 8 bits; flags count as set when nonzero.
          {DERVO_CALL_CASE(DervoPlayAudio(kHandle, 0xFFFFFF00)), "00 18 C3 FF 00 00 00 00", 1, 0},
          {DERVO_CALL_CASE(DervoPower(kHandle, 7, 0x80000000)), "00 FF B2 70", 0, kFail},
          {DERVO_CALL_CASE(DervoPower(kHandle, 0, 0)), "02 FF B2 60", 0, kFail},
          {DERVO_CALL_CASE(DervoEject(kHandle, 5)), "00 18 C1 FF 60 00", 0, kFail},
      },
      YesOnly());
}

// The toggle reads the power state with STATUS, then switches: off only when
// the recorder says it is on.
TEST_F(Deck, PowerToggle) {
  struct Case {
    const char* state;   // the answer to 01 FF B2 7F
    const char* second;  // the command that must follow, or nullptr
    const char* answer;  // its answer
    uint32_t result;
    uint32_t error;
  } cases[] = {
      {"0C FF B2 70", "00 FF B2 60", "09 FF B2 60", 1, DERVO_ERROR_NONE},
      {"0C FF B2 60", "00 FF B2 70", "09 FF B2 70", 1, DERVO_ERROR_NONE},
      {"0C FF B2 7F", "00 FF B2 70", "09 FF B2 70", 1, DERVO_ERROR_NONE},
      {"0C FF B2 00", "00 FF B2 70", "09 FF B2 70", 1, DERVO_ERROR_NONE},
      {"0C FF B2 70", "00 FF B2 60", "0A FF B2 60", 0, DERVO_ERROR_REJECTED},
      {"0C FF B2 70", "00 FF B2 60", "08 FF B2 60", 0, DERVO_ERROR_NOT_IMPLEMENTED},
      {"0C FF B2 70", "00 FF B2 60", "09 FF B2 60 00", 0, DERVO_ERROR_NONE},
      {"0C FF B2 70", "00 FF B2 60", "09 FF B3 60", 0, DERVO_ERROR_NONE},
      // A state that cannot be read ends the toggle before it switches.
      {"0A FF B2 7F", nullptr, nullptr, 0, DERVO_ERROR_REJECTED},
      {"08 FF B2 7F", nullptr, nullptr, 0, DERVO_ERROR_NOT_IMPLEMENTED},
      {"0C FF B2", nullptr, nullptr, 0, DERVO_ERROR_NONE},
      {"0C FF B2 70 00", nullptr, nullptr, 0, DERVO_ERROR_NONE},
      {"0C FF B1 70", nullptr, nullptr, 0, DERVO_ERROR_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("state ") + c.state + (c.answer ? std::string(", then ") + c.answer : ""));
    ScriptedPipe script;
    script.Command("01 FF B2 7F", c.state);
    if (c.second != nullptr) script.Command(c.second, c.answer);
    EXPECT_EQ(DervoPowerToggle(kHandle), c.result);
    EXPECT_EQ(DervoGetLastError(), c.error);
  }
}

// Search, then play in mode 0x75, each as its own export inside the outer
// one: 0 playing, -2 the search failed and nothing was played, -1 the play
// failed.
TEST_F(Deck, PlayNthAudioTrack) {
  const char* search = "00 18 50 FF 01 00 00 00 00 00 04";
  const char* play = "00 18 C3 FF 75 00 00 00";
  struct Case {
    const char* searchAnswer;
    const char* playAnswer;  // nullptr: no play may be sent
    int32_t result;
    uint32_t error;
  } cases[] = {
      {"09 18 50 FF 01 00 00 00 00 00 04", "09 18 C3 FF 75 00 00 00", 0, DERVO_ERROR_NONE},
      {"0A 18 50 FF 01 00 00 00 00 00 04", nullptr, -2, DERVO_ERROR_REJECTED},
      {"08 18 50 FF 01 00 00 00 00 00 04", nullptr, -2, DERVO_ERROR_NOT_IMPLEMENTED},
      {"09 18 50 FF 01 00 00 00 00 00", nullptr, -2, DERVO_ERROR_NONE},
      {"09 18 51 FF 01 00 00 00 00 00 04", nullptr, -2, DERVO_ERROR_NONE},
      {"09 18 50 FF 01 00 00 00 00 00 04", "0A 18 C3 FF 75 00 00 00", -1, DERVO_ERROR_REJECTED},
      {"09 18 50 FF 01 00 00 00 00 00 04", "08 18 C3 FF 75 00 00 00", -1, DERVO_ERROR_NOT_IMPLEMENTED},
      {"09 18 50 FF 01 00 00 00 00 00 04", "09 18 C3 FF 75 00 00 00 00", -1, DERVO_ERROR_NONE},
      {"09 18 50 FF 01 00 00 00 00 00 04", "09 18 C4 FF 75 00 00 00", -1, DERVO_ERROR_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.searchAnswer) + (c.playAnswer ? std::string(", then ") + c.playAnswer : ""));
    ScriptedPipe script;
    script.Command(search, c.searchAnswer);
    if (c.playAnswer != nullptr) script.Command(play, c.playAnswer);
    EXPECT_EQ(DervoPlayNthAudioTrack(kHandle, 5), c.result);
    EXPECT_EQ(DervoGetLastError(), c.error);
  }
}

}  // namespace
}  // namespace dervo::test
