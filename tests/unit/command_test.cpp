// The AvcCommand record and CheckResponse.
#include <gtest/gtest.h>

#include "avc/command.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using Command = PipeTest;

// Sends a command of 3 + n bytes and checks `answer` against an expected
// answer with n operands and at most d data bytes.
bool CheckAgainst(ScriptedPipe& pipe, uint16_t n, uint16_t d, const std::string& answer, AvcCommand* out = nullptr) {
  AvcCommand request(kCtypeControl, kDiscSubunit, 0x50, n, 0);
  pipe.Command(Hex(request.Serialise()), answer);
  AvcCommand expected = AvcCommand::ExpectedAnswer(request, d);
  const bool ok = Transact(kHandle, request, expected);
  if (out != nullptr) *out = expected;
  return ok;
}

std::string Answer(uint8_t code, uint8_t opcode, int operands, const std::string& extra = "") {
  char head[16];
  std::snprintf(head, sizeof head, "%02X 18 %02X", code, opcode);
  std::string text = head;
  for (int i = 0; i < operands; ++i) text += " 00";
  return extra.empty() ? text : text + " " + extra;
}

TEST_F(Command, SerialisesCtypeSubunitOpcodeOperandsData) {
  const uint8_t data[] = {0xAB, 0xCD};
  AvcCommand request = AvcCommand::Request(kCtypeControl, kDiscSubunit, 0x07, {0x02, 0x20}, data, 2);
  EXPECT_EQ(Hex(request.Serialise()), "00 18 07 02 20 AB CD");
  EXPECT_EQ(request.frameLength, 7u);
  AvcCommand expected = AvcCommand::ExpectedAnswer(request, 9);
  EXPECT_EQ(expected.opcode, 0x07);
  EXPECT_EQ(expected.operandCount, 2);
  EXPECT_EQ(expected.dataCount, 9);
}

TEST_F(Command, ExactLengthWithoutData) {
  // n = 8, d = 0: only an answer of exactly 11 bytes passes.
  EXPECT_TRUE(CheckAgainst(pipe, 8, 0, Answer(0x09, 0x50, 8)));
  EXPECT_FALSE(CheckAgainst(pipe, 8, 0, Answer(0x09, 0x50, 7)));
  EXPECT_FALSE(CheckAgainst(pipe, 8, 0, Answer(0x09, 0x50, 9)));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(Command, DataLengthFieldDecidesTheLength) {
  // n = 17, d = 9: operand bytes 13-14 announce 5 data bytes.
  const std::string operands = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 00 00";
  AvcCommand checked(0, 0, 0, 0, 0);
  EXPECT_TRUE(CheckAgainst(pipe, 17, 9, "0C 18 50 " + operands + " 11 22 33 44 55", &checked));
  EXPECT_EQ(checked.dataCount, 5);
  EXPECT_EQ(checked.frameLength, 25u);
  EXPECT_EQ(checked.ctype, 0x0C);
  EXPECT_EQ(Hex(checked.data.data(), checked.data.size()), "11 22 33 44 55");
  EXPECT_FALSE(CheckAgainst(pipe, 17, 9, "0C 18 50 " + operands + " 11 22 33 44 55 66 77 88 99"));
  EXPECT_FALSE(CheckAgainst(pipe, 17, 9, "0C 18 50 " + operands + " 11 22 33 44"));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(Command, AnnouncedDataAboveTheLimitFails) {
  const std::string operands = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 0A 00 00";
  EXPECT_FALSE(CheckAgainst(pipe, 17, 9, "0C 18 50 " + operands + " 01 02 03 04 05 06 07 08 09 0A"));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(Command, DataWithTooFewOperandsForTheFieldFails) {
  EXPECT_FALSE(CheckAgainst(pipe, 3, 4, "09 18 50 00 00 00 01"));
}

TEST_F(Command, WrongOpcodeFails) {
  EXPECT_FALSE(CheckAgainst(pipe, 2, 0, Answer(0x09, 0x51, 2)));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(Command, ResponseCodes) {
  struct Case {
    uint8_t code;
    bool passes;
    uint32_t error;
  } cases[] = {
      {0x09, true, DERVO_ERROR_NONE},     {0x0C, true, DERVO_ERROR_NONE},
      {0x0D, true, DERVO_ERROR_NONE},     {0x0B, true, DERVO_ERROR_NONE},
      {0x0A, false, DERVO_ERROR_REJECTED}, {0x08, false, DERVO_ERROR_NOT_IMPLEMENTED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAgainst(pipe, 2, 0, Answer(c.code, 0x50, 2)), c.passes) << int(c.code);
    EXPECT_EQ(DervoGetLastError(), c.error) << int(c.code);
  }
}

TEST_F(Command, RejectedWinsOverAWrongLength) {
  EXPECT_FALSE(CheckAgainst(pipe, 8, 0, Answer(0x0A, 0x50, 2)));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  EXPECT_FALSE(CheckAgainst(pipe, 8, 0, "08 18"));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NOT_IMPLEMENTED);
}

TEST_F(Command, CheckSeesOnlyTheAnswerAfterInterim) {
  AvcCommand request(kCtypeControl, kDiscSubunit, 0x50, 1, 0);
  pipe.Idle().Send("00 18 50 00").Answer("0F 18 50 00").Answer("0F 18 50 00").Answer("0C 18 50 07");
  AvcCommand expected = AvcCommand::ExpectedAnswer(request);
  ASSERT_TRUE(Transact(kHandle, request, expected));
  EXPECT_EQ(expected.ctype, 0x0C);
  EXPECT_EQ(expected.Operand(0), 0x07);
}

TEST_F(Command, FailedSendSkipsTheCheck) {
  AvcCommand request(kCtypeControl, kDiscSubunit, 0x50, 1, 0);
  pipe.Idle().FailSend(DERVO_REQUEST_AVC_COMMAND);
  AvcCommand expected = AvcCommand::ExpectedAnswer(request);
  EXPECT_FALSE(Transact(kHandle, request, expected));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(Command, FailedReadLeavesTheTransferCode) {
  AvcCommand request(kCtypeControl, kDiscSubunit, 0x50, 1, 0);
  pipe.Idle().Send("00 18 50 00").FailReceive(DERVO_REQUEST_STATUS);
  AvcCommand expected = AvcCommand::ExpectedAnswer(request, 4);
  EXPECT_FALSE(Transact(kHandle, request, expected));
  EXPECT_EQ(expected.frameLength, 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

}  // namespace
}  // namespace dervo::test
