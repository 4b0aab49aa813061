// SPDX-License-Identifier: MIT
// The control-pipe exchange and the pass-through exports, transfer by transfer.
#include "avc/exchange.h"

#include <gtest/gtest.h>

#include <vector>

#include "DervoAPI.h"
#include "recorder_answers.h"
#include "test_util.h"

namespace dervo::test {
namespace {

// Scripts a recorder's answers on a fake control pipe, makes the library's exported calls against
// it, and checks results, byte counts, last error and whether the gate is free. An exchange takes
// two calls: the send drains what waits, sends the frame and keeps the gate, and the receive polls
// until a final answer or a failure gives the gate back. The pipe plays its steps in the order
// they are scripted, so each script has to follow the transfers of the call under test. Waits and
// time limits run on a fake clock, so a limit of 60 s costs no real time.
const char* kFrame = "01 18 06 02 10 10 01 30";
// The same eight bytes as kFrame. Scripts expect the text form and the calls pass this array, so
// the two must change together.
const uint8_t kFrameBytes[] = {0x01, 0x18, 0x06, 0x02, 0x10, 0x10, 0x01, 0x30};

using Exchange = PipeTest;

// ReadResponse gives one answer per call, INTERIM ones (first byte 0x0F) included, so the gate can
// be looked at between answers. DervoUsbAvcRecv reads past them by itself, as the table of
// TheAnswerHalf shows.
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
  // The answer starting with 0x09 is final, and reading it is what gives the gate back; no
  // separate call releases it.
  EXPECT_TRUE(GateIsFree());
  EXPECT_EQ(Hex(buffer, received), "09 18 06 02 10");
}

TEST_F(Exchange, ZeroHandleFailsWithoutATransfer) {
  EXPECT_EQ(DervoUsbAvcSend(0, kFrameBytes, 8), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  // The last error alone would not show whether the pipe had been tried; the empty call list does.
  EXPECT_TRUE(pipe.Calls().empty());
}

// Every way the send half can fail: result 0, the right code, the gate free.
TEST_F(Exchange, SendFailures) {
  // The rows follow the order of a send: the status read first, then the drain of a waiting
  // answer, then the command itself. Each row breaks one step and leaves the later ones
  // unscripted.
  struct Case {
    const char* name;
    void (*script)(ScriptedPipe&);
  } cases[] = {
      {"status read fails", [](ScriptedPipe& p) { p.FailStatus(); }},
      {"bad status code", [](ScriptedPipe& p) { p.Status("00 42 00 00"); }},
      {"status of 3 bytes", [](ScriptedPipe& p) { p.Status("00 00 00"); }},
      {"status of 5 bytes claimed", [](ScriptedPipe& p) { p.ReceiveCount(DERVO_REQUEST_STATUS, "00 00 00 00", 5); }},
      {"stale answer read fails", [](ScriptedPipe& p) { p.Status("01 81 05 00").FailAnswer(); }},
      {"command send fails", [](ScriptedPipe& p) { p.Idle().FailCommand(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // A pipe for each row, so that no step of one script can answer the transfers of the next.
      ScriptedPipe local;
      c.script(local);
      EXPECT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 0u);
      EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
      // A failed send has no receive after it to end the exchange, so the send itself must leave
      // the gate free. The next row's send needs it too.
      EXPECT_TRUE(GateIsFree());
    }
  }
}

// One exchange as the host makes it, DervoUsbAvcSend and then DervoUsbAvcRecv,
// against each way the recorder may go on after the send. The gate is free
// after every one of them.
TEST_F(Exchange, TheAnswerHalf) {
  struct Case {
    const char* what;
    // nullptr means that nothing waits, and the script then starts with an idle status instead of
    // an answer.
    const char* waiting;  // an answer left from before, drained before the send
    void (*recorder)(ScriptedPipe&);
    uint32_t result;
    const char* answer;  // what the buffer holds (its first bytes)
    uint32_t received;
    // Waits are 5 ms each and come after a status that shows no answer or fails: two empty
    // statuses give 10, one failed status read gives 5. An answer that is ready at once gives 0,
    // and so does a failed read of an announced answer.
    uint64_t sleptMs;
    uint32_t error;
  } cases[] = {
      {"the final answer", nullptr, [](ScriptedPipe& p) { p.Answer("0C 18 06 02 10 10 01 30"); }, 1,
       "0C 18 06 02 10 10 01 30", 8, 0, DERVO_ERROR_NONE},
      {"two INTERIM answers, then the final one", nullptr,
       [](ScriptedPipe& p) { p.Answer("0F 18 06").Answer("0F 18 06").Answer("09 18 06 02 10 10"); }, 1,
       "09 18 06 02 10 10", 6, 0, DERVO_ERROR_NONE},
      {"a stale answer waits before the send", "09 18 08 00 00", [](ScriptedPipe& p) { p.Answer("09 18 06"); }, 1,
       "09 18 06", 3, 0, DERVO_ERROR_NONE},
      {"nothing ready twice: two waits of 5 ms", nullptr,
       [](ScriptedPipe& p) { p.Status("00 00 00 00").Status("00 00 00 00").Answer("09 18 06"); }, 1, "09 18 06", 3, 10,
       DERVO_ERROR_NONE},
      {"status code 0xFF ends the poll at once", nullptr,
       [](ScriptedPipe& p) { p.Status("01 FF 03 00").Receive(3, "09 18 06"); }, 1, "09 18 06", 3, 0, DERVO_ERROR_NONE},
      {"700 bytes announced are read as 512", nullptr,
       [](ScriptedPipe& p) { p.Status("01 81 BC 02").Receive(512, "09 18 06 " + Filler(509)); }, 1, "09 18 06 00", 512,
       0, DERVO_ERROR_NONE},
      {"status code 0x42 fails the poll after one wait", nullptr, [](ScriptedPipe& p) { p.Status("01 42 03 00"); }, 0,
       "", 0, 5, DERVO_ERROR_USB_TRANSFER},
      {"the status read fails", nullptr, [](ScriptedPipe& p) { p.FailStatus(); }, 0, "", 0, 5,
       DERVO_ERROR_USB_TRANSFER},
      {"the answer read fails", nullptr, [](ScriptedPipe& p) { p.Status("01 81 03 00").FailAnswer(); }, 0, "", 0, 0,
       DERVO_ERROR_USB_TRANSFER},
      {"an answer count beyond the buffer", nullptr,
       [](ScriptedPipe& p) { p.Status("01 81 03 00").ReceiveCount(DERVO_REQUEST_AVC_RESPONSE, "09 18 06", 4); }, 0, "",
       0, 0, DERVO_ERROR_USB_TRANSFER},
      // The INTERIM answer stays the library's: the host is given nothing.
      {"an INTERIM answer, then a failed status read", nullptr,
       [](ScriptedPipe& p) { p.Answer("0F 18 06").FailStatus(); }, 0, "", 0, 5, DERVO_ERROR_USB_TRANSFER},
  };
  // The length in a status has its low byte first: "01 81 BC 02" announces 0x02BC, which is 700
  // bytes, and the read asks for no more than 512.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, as sleptMs counts that row alone: the row expecting 10 ms is
    // followed by one expecting 0.
    FakeClock clock;
    ScriptedPipe local;
    if (c.waiting != nullptr) {
      // Scripted ahead of the frame because the send drains it first. Its bytes must not turn up
      // as the answer to this frame.
      local.Answer(c.waiting);
    } else {
      local.Idle();
    }
    local.Send(kFrame);
    c.recorder(local);
    ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
    EXPECT_FALSE(GateIsFree()) << "the gate spans the send and the final answer";
    uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE] = {};
    uint32_t received = 0;
    // The length passed is 0, yet up to 512 bytes are expected back: this argument does not limit
    // the answer, so the host's buffer must always have room for a full one.
    EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, 0, &received), c.result);
    EXPECT_EQ(received, c.received);
    const std::string answer = Hex(buffer, received);
    // Compares only as much text as the row gives, so the 512-byte answer is checked by its first
    // four bytes; its length is checked through received.
    EXPECT_EQ(answer.substr(0, std::string(c.answer).size()), c.answer);
    EXPECT_EQ(FakeClock::TotalSleptMs(), c.sleptMs);
    EXPECT_EQ(DervoGetLastError(), c.error);
    EXPECT_TRUE(GateIsFree());
  }
}

TEST_F(Exchange, PollGivesUpAfterFifteenSecondsOfNothing) {
  FakeClock clock;
  // The send needs its own idle status first; only the polling of the receive meets the endless
  // "not ready".
  pipe.Idle().Send(kFrame).NotReadyForever();
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_GE(FakeClock::TotalSleptMs(), 15000u);
  // With waits of 5 ms, 15 s is 3000 of them. The 10 ms of room lets the poll go one wait past the
  // limit, but not two.
  EXPECT_LT(FakeClock::TotalSleptMs(), 15010u);
}

// No send comes first, so no answer can be due. The receive must still come to an end, by failing,
// rather than poll for ever.
TEST_F(Exchange, RecvWithNothingOutstandingEnds) {
  FakeClock clock;
  pipe.NotReadyForever();
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(Exchange, InterimAnswersGiveUpAfterSixtySeconds) {
  // INTERIM answers that are ready at once cause no sleep, so a clock moved by sleeps alone would
  // stand still and the 60 s limit would never be reached.
  FakeClock clock(10);  // every reading of the clock moves it on
  pipe.Idle().Send(kFrame).AnswerForever("0F 18 06");
  ASSERT_EQ(DervoUsbAvcSend(kHandle, kFrameBytes, 8), 1u);
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  // Read after the send, so that the 60 s are measured over the receive alone.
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
  // A null pointer gives result 0 but is not reported as a transfer error, unlike the zero handle
  // above. A host can't tell the cause from the last error.
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
  (void)value;
}

TEST_F(Exchange, VcomPassesThroughUnlocked) {
  // The last argument is the result the transport reports, kept different from the byte count on
  // purpose: 7 for three bytes sent, 9 for three bytes read.
  pipe.VcomSend("AA BB CC", 7).VcomReceive(16, "01 02 03", 9).VcomSend("AA", 0).VcomReceive(4, "", 0);
  const uint8_t out[] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(DervoUsbVcomSend(kHandle, out, 3), 7u) << "the transport's own result";
  uint8_t in[16];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbVcomRecv(kHandle, in, 16, &received), 9u);
  // The count comes from the bytes transferred, three, and not from the result 9.
  EXPECT_EQ(Hex(in, received), "01 02 03");
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  // A transport result of 0 is the failing one: it is passed on as it is, and it also sets the
  // last error, which the results 7 and 9 left clear.
  EXPECT_EQ(DervoUsbVcomSend(kHandle, out, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_EQ(DervoUsbVcomRecv(kHandle, in, 4, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(Exchange, VcomCountBeyondTheBufferFails) {
  // The transport claims 9 bytes for a buffer of 4. Passing that count on would have the host read
  // past its own buffer, so the whole read fails.
  pipe.ReceiveCount(DERVO_REQUEST_VCOM, "01 02", 9);
  uint8_t in[4];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbVcomRecv(kHandle, in, 4, &received), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

// A pass-through read that fails leaves the host's buffer as it was: not
// zeroed, and holding none of what a transport wrote before it failed or of an
// INTERIM answer read on the way.
TEST_F(Exchange, AFailedPassThroughReadLeavesTheBufferAsItWas) {
  struct Case {
    const char* what;
    void (*recorder)(ScriptedPipe&);
    // One signature for the three ways to read, so that the loop can check them alike. The lambdas
    // below capture nothing, which lets them convert to this plain function pointer.
    uint32_t (*read)(uint8_t* buffer, uint32_t length, uint32_t* received);
  };
  const auto vcom = [](uint8_t* buffer, uint32_t length, uint32_t* received) {
    return DervoUsbVcomRecv(kHandle, buffer, length, received);
  };
  const auto control = [](uint8_t* buffer, uint32_t length, uint32_t* received) {
    return DervoUsbControlRecv(kHandle, DERVO_REQUEST_VCOM, buffer, length, received);
  };
  const auto answer = [](uint8_t* buffer, uint32_t length, uint32_t* received) {
    // 99 is a result no row expects. A send that fails here would otherwise return 0 and pass for
    // the failed read that the row is about.
    return DervoUsbAvcSend(kHandle, kFrameBytes, 8) == 1 ? DervoUsbAvcRecv(kHandle, buffer, length, received) : 99;
  };
  const Case cases[] = {
      {"a Vcom read that fails", [](ScriptedPipe& p) { p.FailReceive(DERVO_REQUEST_VCOM); }, vcom},
      {"a Vcom read that writes, then fails",
       [](ScriptedPipe& p) { p.FailReceiveAfterWriting(DERVO_REQUEST_VCOM, "01 02 03"); }, vcom},
      {"a Vcom read that counts past the buffer",
       [](ScriptedPipe& p) { p.ReceiveCount(DERVO_REQUEST_VCOM, "01 02", 513); }, vcom},
      {"a Vcom read through the dispatcher",
       [](ScriptedPipe& p) { p.FailReceiveAfterWriting(DERVO_REQUEST_VCOM, "01 02 03"); }, control},
      {"the status read of an answer fails", [](ScriptedPipe& p) { p.Idle().Send(kFrame).FailStatus(); }, answer},
      {"the answer read writes, then fails",
       [](ScriptedPipe& p) {
         p.Idle().Send(kFrame).Status("01 81 03 00").FailReceiveAfterWriting(DERVO_REQUEST_AVC_RESPONSE, "09 18 06");
       },
       answer},
      {"an INTERIM answer, then a failed read",
       [](ScriptedPipe& p) { p.Idle().Send(kFrame).Answer("0F 18 06 02").FailStatus(); }, answer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPipe local;
    c.recorder(local);
    // A fill of 0xEE shows up both a buffer that was zeroed and one that took the scripted bytes.
    const std::vector<uint8_t> before(DERVO_ANSWER_BUFFER_SIZE, 0xEE);
    std::vector<uint8_t> buffer = before;
    // The count starts at a value no script produces, because a failed read must leave it alone as
    // well as the buffer.
    uint32_t received = 0x55;
    EXPECT_EQ(c.read(buffer.data(), static_cast<uint32_t>(buffer.size()), &received), 0u);
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
    EXPECT_EQ(Hex(buffer), Hex(before));
    EXPECT_EQ(received, 0x55u);
    local.Verify();
  }
}

TEST_F(Exchange, DispatchersByRequestCode) {
  // The dispatchers must make the same transfers as the direct exports, in this order: a whole
  // exchange, then a Vcom send and a Vcom read.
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
    // Set again before each call, so that a code that changes the last error is caught by its own
    // check. DERVO_ERROR_NONE would not do as the marker, since a call that cleared the error
    // would go unseen.
    platform::SetLastErrorValue(0x12345678);
    EXPECT_EQ(DervoUsbControlSend(kHandle, code, &aa, 1), 0u) << code;
    EXPECT_EQ(platform::GetLastErrorValue(), 0x12345678u);
  }
  for (uint32_t code : {0x80u, 0x01u, 0x00u, 0x181u}) {
    platform::SetLastErrorValue(0x12345678);
    EXPECT_EQ(DervoUsbControlRecv(kHandle, code, buffer, DERVO_ANSWER_BUFFER_SIZE, &received), 0u) << code;
    EXPECT_EQ(platform::GetLastErrorValue(), 0x12345678u);
  }
}

// DervoCtrlRecvEmpty: 1 when nothing waits; else it drains the answer and
// gives its twelfth byte, when it has one.
TEST_F(Exchange, CtrlRecvEmpty) {
  struct Case {
    const char* what;
    void (*recorder)(ScriptedPipe&);
    // 0 stands both for an answer that was drained and for a failed transfer; only the last error
    // tells them apart.
    uint32_t result;
    // Twelve bytes (length "0C 00") give the last one, 0x5A. Eleven ("0B 00") have no twelfth, and
    // the value is then 0.
    uint8_t value;
    uint32_t error;
  } cases[] = {
      {"an idle recorder", [](ScriptedPipe& p) { p.Idle(); }, 1, 0x00, DERVO_ERROR_NONE},
      {"an answer of 12 bytes waits",
       [](ScriptedPipe& p) { p.Status("01 81 0C 00").Receive(12, "09 18 06 00 00 00 00 00 00 00 00 5A"); }, 0, 0x5A,
       DERVO_ERROR_NONE},
      {"an answer of 11 bytes waits",
       [](ScriptedPipe& p) { p.Status("01 81 0B 00").Receive(11, "09 18 06 00 00 00 00 00 00 00 00"); }, 0, 0x00,
       DERVO_ERROR_NONE},
      {"the status read fails", [](ScriptedPipe& p) { p.FailStatus(); }, 0, 0x00, DERVO_ERROR_USB_TRANSFER},
      {"the answer read fails", [](ScriptedPipe& p) { p.Status("01 81 BC 02").FailAnswer(); }, 0, 0x00,
       DERVO_ERROR_USB_TRANSFER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPipe local;
    c.recorder(local);
    // Starts away from 0, so the rows that expect 0x00 prove that the value is written even when
    // idle or when a read fails.
    uint8_t value = 0xEE;
    EXPECT_EQ(DervoCtrlRecvEmpty(kHandle, &value), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(DervoGetLastError(), c.error);
  }
}

}  // namespace
}  // namespace dervo::test
