// SPDX-License-Identifier: MIT
// The AvcCommand record and CheckResponse.
#include "avc/command.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace dervo::test {
namespace {

using Command = PipeTest;

// Sends a command of 3 + n bytes and checks `answer` against an expected
// answer with n operands and at most d data bytes.
bool CheckAgainst(ScriptedPipe& pipe, uint16_t n, uint16_t d, const std::string& answer, AvcAnswer* out = nullptr) {
  const AvcCommand request{kCtypeControl, kDiscSubunit, 0x50, std::vector<uint8_t>(n), {}};
  pipe.Command(Hex(request.Serialise()), answer);
  const std::optional<AvcAnswer> checked = Transact(kHandle, request, ExpectedAnswer(request, d));
  if (checked && out != nullptr) *out = *checked;
  return checked.has_value();
}

// A command of one operand byte.
const AvcCommand kOneOperand{kCtypeControl, kDiscSubunit, 0x50, {0x00}, {}};

std::string Answer(uint8_t code, uint8_t opcode, int operands, const std::string& extra = "") {
  char head[16];
  std::snprintf(head, sizeof head, "%02X 18 %02X", code, opcode);
  std::string text = head;
  for (int i = 0; i < operands; ++i) text += " 00";
  return extra.empty() ? text : text + " " + extra;
}

TEST_F(Command, SerialisesCtypeSubunitOpcodeOperandsData) {
  const uint8_t data[] = {0xAB, 0xCD};
  const AvcCommand request = AvcCommand::Request(kCtypeControl, kDiscSubunit, 0x07, {0x02, 0x20}, data);
  EXPECT_EQ(Hex(request.Serialise()), "00 18 07 02 20 AB CD");
  EXPECT_EQ(request.FrameSize(), 7u);
  const AnswerShape shape = ExpectedAnswer(request, 9);
  EXPECT_EQ(shape.opcode, 0x07);
  EXPECT_EQ(shape.operandCount, 2);
  EXPECT_EQ(shape.dataLimit, 9);
  EXPECT_EQ(ExpectedOperands(request, 11).operandCount, 11);
  EXPECT_EQ(ExpectedOperands(request, 11).dataLimit, 0);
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
  AvcAnswer checked;
  EXPECT_TRUE(CheckAgainst(pipe, 17, 9, "0C 18 50 " + operands + " 11 22 33 44 55", &checked));
  EXPECT_EQ(checked.data.size(), 5u);
  EXPECT_EQ(checked.operands.size(), 17u);
  EXPECT_EQ(checked.FrameLength(), 25u);
  EXPECT_EQ(checked.response, 0x0C);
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
      {0x09, true, DERVO_ERROR_NONE}, {0x0C, true, DERVO_ERROR_NONE},      {0x0D, true, DERVO_ERROR_NONE},
      {0x0B, true, DERVO_ERROR_NONE}, {0x0A, false, DERVO_ERROR_REJECTED}, {0x08, false, DERVO_ERROR_NOT_IMPLEMENTED},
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
  pipe.Idle().Send("00 18 50 00").Answer("0F 18 50 00").Answer("0F 18 50 00").Answer("0C 18 50 07");
  const std::optional<AvcAnswer> answer = Transact(kHandle, kOneOperand, ExpectedAnswer(kOneOperand));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->response, 0x0C);
  EXPECT_EQ(answer->Operand(0), 0x07);
}

TEST_F(Command, FailedSendSkipsTheCheck) {
  pipe.Idle().FailCommand();
  EXPECT_FALSE(Transact(kHandle, kOneOperand, ExpectedAnswer(kOneOperand)));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

TEST_F(Command, FailedReadLeavesTheTransferCode) {
  pipe.Idle().Send("00 18 50 00").FailStatus();
  EXPECT_FALSE(Transact(kHandle, kOneOperand, ExpectedAnswer(kOneOperand, 4)));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
}

}  // namespace
}  // namespace dervo::test
