// The control-pipe exchange and the pass-through exports, transfer by transfer.
#include <gtest/gtest.h>

#include "DervoAPI.h"
#include "avc/exchange.h"
#include "test_util.h"

namespace dervo::test {
namespace {

const char* kFrame = "01 18 06 02 10 10 01 30";
const uint8_t kFrameBytes[] = {0x01, 0x18, 0x06, 0x02, 0x10, 0x10, 0x01, 0x30};

using Exchange = PipeTest;

TEST_F(Exchange, SendThenReceiveFinalAnswer) {
  pipe.Command(kFrame, "0C 18 06 02 10 10 01 30");
  EXPECT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  EXPECT_FALSE(GateIsFree()) << "the gate spans the send and the final answer";
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, 0, &received), 1u);
  EXPECT_EQ(received, 8u);
  EXPECT_EQ(Hex(buffer, received), "0C 18 06 02 10 10 01 30");
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(Exchange, TwoInterimAnswersKeepTheGateUntilTheFinalOne) {
  pipe.Idle().Send(kFrame).Answer("0F 18 06 02").Answer("0F 18 06 02").Answer("09 18 06 02 10");
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  ASSERT_TRUE(ReadResponse(kHandle, buffer, received));
  EXPECT_EQ(buffer[0], 0x0F);
  EXPECT_FALSE(GateIsFree());
  ASSERT_TRUE(ReadResponse(kHandle, buffer, received));
  EXPECT_FALSE(GateIsFree());
  ASSERT_TRUE(ReadResponse(kHandle, buffer, received));
  EXPECT_TRUE(GateIsFree());
  EXPECT_EQ(Hex(buffer, received), "09 18 06 02 10");
}

TEST_F(Exchange, ReadFinalResponseReadsPastInterim) {
  pipe.Idle().Send(kFrame).Answer("0F 18 06").Answer("0F 18 06").Answer("09 18 06 02 10 10");
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  ASSERT_TRUE(ReadFinalResponse(kHandle, buffer, received));
  EXPECT_EQ(received, 6u);
  EXPECT_EQ(buffer[0], 0x09);
}

TEST_F(Exchange, StaleAnswerIsDrainedBeforeTheSend) {
  pipe.Status("01 81 05 00").Receive(5, "09 18 08 00 00").Send(kFrame).Answer("09 18 06");
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 1u);
  EXPECT_EQ(Hex(buffer, received), "09 18 06");
}

TEST_F(Exchange, PollWaitsFiveMillisecondsWhileNothingIsReady) {
  FakeClock clock;
  pipe.Idle().Send(kFrame).Status("00 00 00 00").Status("00 00 00 00").Answer("09 18 06");
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 1u);
  EXPECT_EQ(FakeClock::TotalSleptMs(), 10u);
}

TEST_F(Exchange, StatusAcceptedEndsThePollAtOnce) {
  FakeClock clock;
  pipe.Idle().Send(kFrame).Status("01 FF 03 00").Receive(3, "09 18 06");
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 1u);
  EXPECT_EQ(FakeClock::TotalSleptMs(), 0u);
}

TEST_F(Exchange, BadStatusCodeFailsThePollAfterOneWait) {
  FakeClock clock;
  pipe.Idle().Send(kFrame).Status("01 42 03 00");
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 0u);
  EXPECT_EQ(FakeClock::TotalSleptMs(), 5u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(Exchange, AnnouncedLengthAbove512IsReadAs512) {
  std::string answer = "09 18 06";
  for (int i = 3; i < 512; ++i) answer += " 00";
  pipe.Idle().Send(kFrame).Status("01 81 BC 02").Receive(512, answer);
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 1u);
  EXPECT_EQ(received, 512u);
}

TEST_F(Exchange, ZeroHandleFailsWithoutATransfer) {
  EXPECT_EQ(DervoUsbAvcSend(0, kFrameBytes, 8), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_TRUE(pipe.Calls().empty());
}

// Every way the send half can fail: result 0, the right code, the gate free.
TEST_F(Exchange, SendFailures) {
  struct Case {
    const char* name;
    void (*script)(ScriptedPipe&);
  } cases[] = {
      {"status read fails", [](ScriptedPipe& p) { p.FailReceive(DERVO_REQUEST_STATUS); }},
      {"bad status code", [](ScriptedPipe& p) { p.Status("00 42 00 00"); }},
      {"status of 3 bytes", [](ScriptedPipe& p) { p.Status("00 00 00"); }},
      {"status of 5 bytes claimed", [](ScriptedPipe& p) { p.ReceiveCount(DERVO_REQUEST_STATUS, "00 00 00 00", 5); }},
      {"stale answer read fails",
       [](ScriptedPipe& p) { p.Status("01 81 05 00").FailReceive(DERVO_REQUEST_AVC_RESPONSE); }},
      {"command send fails", [](ScriptedPipe& p) { p.Idle().FailSend(DERVO_REQUEST_AVC_COMMAND); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScriptedPipe local;
      c.script(local);
      EXPECT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 0u);
      EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
      EXPECT_TRUE(GateIsFree());
    }
  }
}

// Every way the answer half can fail.
TEST_F(Exchange, ReceiveFailures) {
  struct Case {
    const char* name;
    void (*script)(ScriptedPipe&);
  } cases[] = {
      {"status read fails", [](ScriptedPipe& p) { p.FailReceive(DERVO_REQUEST_STATUS); }},
      {"answer read fails", [](ScriptedPipe& p) { p.Status("01 81 03 00").FailReceive(DERVO_REQUEST_AVC_RESPONSE); }},
      {"answer count beyond the buffer",
       [](ScriptedPipe& p) { p.Status("01 81 03 00").ReceiveCount(DERVO_REQUEST_AVC_RESPONSE, "09 18 06", 4); }},
      {"interim then failure", [](ScriptedPipe& p) { p.Answer("0F 18 06").FailReceive(DERVO_REQUEST_STATUS); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScriptedPipe local;
      local.Idle().Send(kFrame);
      c.script(local);
      ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
      uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
      uint32_t received = 0;
      EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 0u);
      EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
      EXPECT_TRUE(GateIsFree());
    }
  }
}

TEST_F(Exchange, PollGivesUpAfterFifteenSecondsOfNothing) {
  FakeClock clock;
  pipe.Idle().Send(kFrame).NotReadyForever();
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_GE(FakeClock::TotalSleptMs(), 15000u);
  EXPECT_LT(FakeClock::TotalSleptMs(), 15010u);
}

TEST_F(Exchange, RecvWithNothingOutstandingEnds) {
  FakeClock clock;
  pipe.NotReadyForever();
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(Exchange, InterimAnswersGiveUpAfterSixtySeconds) {
  FakeClock clock(10);  // every reading of the clock moves it on
  pipe.Idle().Send(kFrame).AnswerForever("0F 18 06");
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  const uint64_t start = FakeClock::Now();
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_GE(FakeClock::Now() - start, 60000u);
  EXPECT_LT(FakeClock::Now() - start, 61000u);
}

TEST_F(Exchange, NullPointersSendNothing) {
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  uint8_t value = 0;
  EXPECT_EQ(DervoUsbAvcSend(kHandle, nullptr, 8), 0u);
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, nullptr, DERVO_ANSWER_BUFFER_SIZE, &received), 0u);
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, nullptr), 0u);
  EXPECT_EQ(DervoUsbVcomSend(kHandle, nullptr, 4), 0u);
  EXPECT_EQ(DervoUsbVcomRecv(kHandle, nullptr, 4, &received), 0u);
  EXPECT_EQ(DervoUsbVcomRecv(kHandle, buffer, 4, nullptr), 0u);
  EXPECT_EQ(DervoCtrlRecvEmpty(kHandle, nullptr), 0u);
  EXPECT_EQ(DervoUsbControlSend(kHandle, DERVO_REQUEST_AVC_COMMAND, nullptr, 4), 0u);
  EXPECT_EQ(DervoUsbControlRecv(kHandle, DERVO_REQUEST_VCOM, nullptr, 4, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
  (void)value;
}

TEST_F(Exchange, VcomPassesThroughUnlocked) {
  pipe.VcomSend("AA BB CC", 7).VcomReceive(16, "01 02 03", 9).VcomSend("AA", 0).VcomReceive(4, "", 0);
  const uint8_t out[] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(DervoUsbVcomSend(kHandle, out, 3), 7u) << "the transport's own result";
  uint8_t in[16];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbVcomRecv(kHandle, in, 16, &received), 9u);
  EXPECT_EQ(Hex(in, received), "01 02 03");
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(DervoUsbVcomSend(kHandle, out, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(DervoUsbVcomRecv(kHandle, in, 4, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(Exchange, VcomCountBeyondTheBufferFails) {
  pipe.ReceiveCount(DERVO_REQUEST_VCOM, "01 02", 9);
  uint8_t in[4];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbVcomRecv(kHandle, in, 4, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(Exchange, DispatchersByRequestCode) {
  pipe.Command(kFrame, "09 18 06").VcomSend("AA").VcomReceive(2, "BB");
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbControlSend(kHandle, DERVO_REQUEST_AVC_COMMAND, kFrameBytes, 8), 1u);
  EXPECT_EQ(DervoUsbControlRecv(kHandle, DERVO_REQUEST_AVC_RESPONSE, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 1u);
  EXPECT_EQ(Hex(buffer, received), "09 18 06");
  const uint8_t aa = 0xAA;
  EXPECT_EQ(DervoUsbControlSend(kHandle, DERVO_REQUEST_VCOM, &aa, 1), 1u);
  EXPECT_EQ(DervoUsbControlRecv(kHandle, DERVO_REQUEST_VCOM, buffer, 2, &received), 1u);
  EXPECT_EQ(Hex(buffer, received), "BB");

  // Unknown codes touch nothing, not even the last error.
  for (uint32_t code : {0x81u, 0x01u, 0x00u, 0x180u}) {
    platform::SetLastErrorValue(0x12345678);
    EXPECT_EQ(DervoUsbControlSend(kHandle, code, &aa, 1), 0u) << code;
    EXPECT_EQ(platform::GetLastErrorValue(), 0x12345678u);
  }
  for (uint32_t code : {0x80u, 0x01u, 0x00u, 0x181u}) {
    platform::SetLastErrorValue(0x12345678);
    EXPECT_EQ(DervoUsbControlRecv(kHandle, code, buffer, 512, &received), 0u) << code;
    EXPECT_EQ(platform::GetLastErrorValue(), 0x12345678u);
  }
}

TEST_F(Exchange, CtrlRecvEmptyOnAnIdleRecorder) {
  pipe.Idle();
  uint8_t value = 0xEE;
  EXPECT_EQ(DervoCtrlRecvEmpty(kHandle, &value), 1u);
  EXPECT_EQ(value, 0);
}

TEST_F(Exchange, CtrlRecvEmptyDrainsAWaitingAnswer) {
  pipe.Status("01 81 0C 00").Receive(12, "09 18 06 00 00 00 00 00 00 00 00 5A");
  uint8_t value = 0;
  EXPECT_EQ(DervoCtrlRecvEmpty(kHandle, &value), 0u);
  EXPECT_EQ(value, 0x5A) << "the twelfth byte";
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(Exchange, CtrlRecvEmptyWithAShortWaitingAnswer) {
  pipe.Status("01 81 0B 00").Receive(11, "09 18 06 00 00 00 00 00 00 00 00");
  uint8_t value = 0xEE;
  EXPECT_EQ(DervoCtrlRecvEmpty(kHandle, &value), 0u);
  EXPECT_EQ(value, 0);
}

TEST_F(Exchange, CtrlRecvEmptyFailures) {
  uint8_t value = 0xEE;
  pipe.FailReceive(DERVO_REQUEST_STATUS);
  EXPECT_EQ(DervoCtrlRecvEmpty(kHandle, &value), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(value, 0);
  pipe.Status("01 81 BC 02").FailReceive(DERVO_REQUEST_AVC_RESPONSE);
  EXPECT_EQ(DervoCtrlRecvEmpty(kHandle, &value), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

}  // namespace
}  // namespace dervo::test
