// SPDX-License-Identifier: MIT
// Every command of the protocol end to end: the frames go through the real
// libDervoAPI and libDervoUSB to a simulated recorder, and the disc file shows
// what they changed.
#include <gtest/gtest.h>

#include <thread>

#include "sim_recorder.h"
#include "sim_test_util.h"
#include "simulator/recorder.h"

namespace dervo::integration {
namespace {

using sim::test::B;
using sim::test::SmallState;

using Passthrough = SimRecorder;

// The transport carries each read byte for byte: the answer through the
// library is the model's answer to the same frame.
TEST_F(Passthrough, ReadsAnswerWhatTheDiscFileHolds) {
  Open(SmallState());
  const char* reads[] = {
      "00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00",                          // disc presence
      "00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00",                                   // track count
      "00 18 06 01 10 10 00 FF 00 00 01 00 0B",                                               // write protection
      "00 18 09 80 01 03 30 88 01 00 30 88 05 00 30 88 07 00 FF 00 00 00 00 00",              // recording mode
      "00 18 06 02 10 10 00 30 80 03 00 FF 00 00 00 00 00",                                   // capacity
      "00 18 06 02 20 10 01 00 01 30 80 07 00 FF 00 00 00 00 00",                             // encoding
      "00 18 06 02 20 10 01 00 00 30 00 01 00 FF 00 00 00 00 00",                             // duration
      "00 18 06 01 20 10 01 00 02 FF 00 00 01 00 08",                                         // attribute
      "00 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 FF 00 00 00 00 00",  // position
      "00 18 09 80 01 03 30 88 02 00 30 88 05 00 30 88 06 00 FF 00 00 00 00 00",              // operating status
      "00 18 06 02 20 18 01 00 00 30 00 0A 00 FF 00 00 00 00 00",                             // disc title
      "00 18 06 02 20 18 02 00 01 30 00 0A 00 FF 00 00 00 00 00",                             // track title
      "00 18 06 02 20 18 01 00 00 30 00 08 00 FF 00 00 00 00 00",                             // character code
      "00 18 09 00 FF 00 00 00 00 00",                                                        // identifier
      "01 FF B2 7F",                                                                          // power state
  };
  sim::Recorder model(SmallState());
  for (const char* read : reads) EXPECT_EQ(Exchange(read), sim::ToHex(model.Execute(B(read)))) << read;
  EXPECT_EQ(Exchange("00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00").substr(69), "00 03")
      << "three tracks, as the disc file says";
}

TEST_F(Passthrough, EditsChangeTheDiscFile) {
  Open();
  EXPECT_EQ(Exchange("00 18 40 FF 01 00 20 10 01 00 00"), "09 18 40 FF 01 00 20 10 01 00 00");
  EXPECT_EQ(ReadBack().disc.tracks.size(), 11u);
  EXPECT_EQ(ReadBack().disc.tracks[0], sim::DemoState().disc.tracks[1]);

  EXPECT_EQ(Exchange("00 18 43 FF 00 00 20 10 01 00 02 20 10 01 00 00").substr(0, 2), "09");
  EXPECT_EQ(ReadBack().disc.tracks[0], sim::DemoState().disc.tracks[3]);

  const uint32_t before = ReadBack().disc.tracks[1].frames;
  EXPECT_EQ(Exchange("00 18 42 FF 00 00 20 10 01 00 01 00 00 01 00 00").substr(0, 2), "09");
  EXPECT_EQ(ReadBack().disc.tracks[1].frames + ReadBack().disc.tracks[2].frames, before);
  EXPECT_EQ(Exchange("00 18 41 FF 00 00 20 10 01 00 01 20 10 01 00 02").substr(0, 2), "09");
  EXPECT_EQ(ReadBack().disc.tracks[1].frames, before);

  EXPECT_EQ(Exchange("00 18 C2 FF 00 00 01 00 FF FF"), "09 18 C2 FF 00 00 01 00 00 0B") << "track 12 is new";
  EXPECT_EQ(ReadBack().disc.tracks.size(), 12u);
  EXPECT_EQ(Exchange("00 18 C5 FF 00 00 01 00").substr(0, 2), "09");

  // A title write between a write open and a close.
  EXPECT_EQ(Exchange("00 18 08 10 18 02 03 00").substr(0, 2), "09");
  EXPECT_EQ(Exchange("00 18 07 02 20 18 02 00 0B 30 00 0A 00 50 00 00 03 00 00 00 00 4E 45 57").substr(0, 2), "09");
  EXPECT_EQ(Exchange("00 18 08 10 18 02 00 00").substr(0, 2), "09");
  EXPECT_EQ(sim::ToHex(ReadBack().disc.tracks[11].halfTitle), "4E 45 57");

  EXPECT_EQ(Exchange("00 18 C1 FF 60 00").substr(0, 2), "09");
  EXPECT_FALSE(ReadBack().disc.loaded);
  EXPECT_EQ(Exchange("00 FF B2 60").substr(0, 2), "09");
  EXPECT_FALSE(ReadBack().powerOn);
}

TEST_F(Passthrough, AWriteProtectedDiscRejectsEdits) {
  RecorderState state = sim::DemoState();
  state.disc.writeProtected = true;
  Open(state);
  EXPECT_EQ(Exchange("00 18 40 FF 00 00"), "0A 18 40 FF 00 00");
  EXPECT_EQ(Exchange("00 18 08 10 18 01 03 00"), "0A 18 08 10 18 01 03 00");
  EXPECT_EQ(ReadBack().disc, state.disc);
}

TEST_F(Passthrough, StrictModeWantsTheDescriptorOpen) {
  Knobs knobs;
  knobs.strict = true;
  OpenWith(knobs);
  const char* count = "00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00";
  EXPECT_EQ(Exchange(count).substr(0, 2), "0A");
  EXPECT_EQ(Exchange("00 18 08 10 10 01 01 00"), "09 18 08 10 10 01 01 00");
  EXPECT_EQ(Exchange(count).substr(0, 2), "09");
  Close();
  Open(ReadBack());
  EXPECT_EQ(Exchange(count).substr(0, 2), "0A") << "a new session starts with everything closed";
}

TEST_F(Passthrough, LatencyAndInterimAnswersAreWaitedOut) {
  Knobs knobs;
  knobs.latencyPolls = 3;
  knobs.latencyMs = 20;
  knobs.interimAnswers = 2;
  OpenWith(knobs);
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");
  EXPECT_EQ(Exchange("00 18 40 FF 00 00"), "09 18 40 FF 00 00");
  EXPECT_TRUE(ReadBack().disc.tracks.empty());
}

// Each fault makes the exchange report what it prescribes, and the next
// command succeeds.
TEST_F(Passthrough, Faults) {
  Open();
  Knobs knobs;
  knobs.faults.failTransfer = 1;  // the status read before the send
  SetKnobs(knobs);
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "send failed");
  EXPECT_EQ(LastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");

  knobs.faults.failTransfer = 3;  // the first poll for the answer
  SetKnobs(knobs);
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "receive failed");
  EXPECT_EQ(LastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");

  knobs = Knobs{};
  knobs.faults.wrongLengthNext = true;
  SetKnobs(knobs);
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00 00");
  EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");

  knobs = Knobs{};
  knobs.faults.rejectNext = true;
  SetKnobs(knobs);
  EXPECT_EQ(Exchange("00 18 40 FF 00 00"), "0A 18 40 FF 00 00");
  EXPECT_EQ(ReadBack().disc.tracks.size(), 12u);
  EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");

  knobs = Knobs{};
  knobs.faults.staleAnswer = true;
  SetKnobs(knobs);
  uint8_t value = 0xEE;
  EXPECT_EQ(DervoCtrlRecvEmpty(handle, &value), 0u) << "an answer was waiting";
  EXPECT_EQ(DervoCtrlRecvEmpty(handle, &value), 1u) << "and was drained";
  SetKnobs(knobs);
  EXPECT_EQ(Exchange("00 18 08 10 10 01 01 00"), "09 18 08 10 10 01 01 00") << "the send drains a stale answer";
}

TEST_F(Passthrough, VcomEchoesBesideAnExchangeOnAnotherThread) {
  Open();
  std::thread exchanges([this] {
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Exchange("00 18 08 80 00 01 00"), "09 18 08 80 00 01 00");
  });
  for (int i = 0; i < 50; ++i) {
    const uint8_t sent[3] = {0x10, 0x20, static_cast<uint8_t>(i)};
    uint8_t back[3] = {};
    uint32_t received = 0;
    ASSERT_EQ(DervoUsbVcomSend(handle, sent, 3), 1u);
    ASSERT_EQ(DervoUsbControlRecv(handle, DERVO_REQUEST_VCOM, back, 3, &received), 1u);
    EXPECT_EQ(sim::ToHex(back, received), sim::ToHex(sent, 3));
  }
  exchanges.join();
}

// The dispatchers hand each request code to its export: 0x80 and 0x81 to the
// AV/C pair, 0xFF to Vcom; any other code does nothing.
TEST_F(Passthrough, TheDispatchersAndTheVcomKnobs) {
  Open();
  const uint8_t open[] = {0x00, 0x18, 0x08, 0x80, 0x00, 0x01, 0x00};
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbControlSend(handle, DERVO_REQUEST_STATUS, open, sizeof open), 0u);
  EXPECT_EQ(DervoUsbControlRecv(handle, DERVO_REQUEST_STATUS, answer, DERVO_STATUS_RECORD_SIZE, &received), 0u);
  ASSERT_EQ(DervoUsbControlSend(handle, DERVO_REQUEST_AVC_COMMAND, open, sizeof open), 1u);
  ASSERT_EQ(DervoUsbControlRecv(handle, DERVO_REQUEST_AVC_RESPONSE, answer, sizeof answer, &received), 1u);
  EXPECT_EQ(sim::ToHex(answer, received), "09 18 08 80 00 01 00");

  struct Case {
    sim::VcomMode mode;
    uint32_t result;
    uint32_t error;
    const char* back;
  } cases[] = {
      {sim::VcomMode::kEcho, 1, DERVO_ERROR_NONE, "A5 5A"},
      {sim::VcomMode::kSilent, 1, DERVO_ERROR_NONE, ""},
      {sim::VcomMode::kFail, 0, DERVO_ERROR_USB_TRANSFER, ""},
  };
  for (const Case& c : cases) {
    Knobs knobs;
    knobs.vcom = c.mode;
    SetKnobs(knobs);
    const uint8_t sent[] = {0xA5, 0x5A};
    EXPECT_EQ(DervoUsbControlSend(handle, DERVO_REQUEST_VCOM, sent, sizeof sent), c.result);
    EXPECT_EQ(LastError(), c.error);
    received = 0;
    EXPECT_EQ(DervoUsbVcomRecv(handle, answer, sizeof answer, &received), c.result);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(sim::ToHex(answer, received), c.back);
  }
}

// The host may take the busy gate between commands and give it back. A send
// whose answer the host never reads leaves the gate taken: DervoCtrlRecvEmpty
// drains that answer and hands over its byte 11, SetBusy(0) frees the gate,
// and the next send drains an answer left waiting.
TEST_F(Passthrough, TheHostHoldsTheBusyGateAndDrainsWhatItDidNotRead) {
  Open();
  EXPECT_EQ(SetBusy(1), 1u) << "free between commands";
  EXPECT_EQ(SetBusy(0), 0u);
  EXPECT_EQ(DervoFileCount(handle), 12);

  const auto presence = B("00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00");
  ASSERT_EQ(DervoUsbAvcSend(handle, presence.data(), static_cast<uint32_t>(presence.size())), 1u);
  uint8_t value = 0;
  EXPECT_EQ(DervoCtrlRecvEmpty(handle, &value), 0u) << "its answer waits";
  EXPECT_EQ(value, 0x88) << "09 18 09 80 01 02 30 88 00 00 30 [88] ...";
  EXPECT_EQ(DervoCtrlRecvEmpty(handle, &value), 1u);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(SetBusy(0), 0u);
  EXPECT_EQ(DervoFileCount(handle), 12);

  ASSERT_EQ(DervoUsbAvcSend(handle, presence.data(), static_cast<uint32_t>(presence.size())), 1u);
  EXPECT_EQ(SetBusy(0), 0u);
  EXPECT_EQ(Exchange("00 18 08 10 10 01 01 00"), "09 18 08 10 10 01 01 00");
}

}  // namespace
}  // namespace dervo::integration
