// SPDX-License-Identifier: MIT
// The recorder's side of the pipe that the simulated recorder and every
// stand-in share: status records, the answers that wait, and the answers made
// from a command.
#include "usb/recorder_pipe.h"

#include <gtest/gtest.h>

#include "sim_test_util.h"

namespace dervo::sim::test {
namespace {

// Compares the pipe's records and answers, rendered as hex text, with literals written out by
// hand. The first tests call the functions that build one record or answer from its parts. The
// others drive one PendingAnswers: Add or Replace queues answers, Status announces the one at the
// front, and Take removes it, so the order of these calls decides what each step sees.
std::string Hex(const usb::StatusRecord& record) { return ToHex(Bytes(record.begin(), record.end())); }

TEST(RecorderPipe, StatusRecords) {
  EXPECT_EQ(Hex(usb::kNothingWaits), "00 00 00 00");
  EXPECT_EQ(Hex(usb::AnnounceAnswer(7)), "01 81 07 00");
  // The length goes low byte first: 700 is 0x02BC, so BC comes before 02.
  EXPECT_EQ(Hex(usb::AnnounceAnswer(700)), "01 81 BC 02");
  EXPECT_EQ(Hex(usb::MakeStatusRecord(0x01, 0xFF, 0)), "01 FF 00 00");
}

TEST(RecorderPipe, AnswersMadeFromTheCommand) {
  EXPECT_EQ(ToHex(usb::EchoAnswer(B("00 18 08 10 18 01 01 00"))), "09 18 08 10 18 01 01 00");
  // The command's first byte gives way to the response code, here 0C, the rest is kept and the
  // extra data 75 follows.
  EXPECT_EQ(ToHex(usb::EchoAnswer(B("01 18 C3 FF"), usb::kResponseStable, B("75"))), "0C 18 C3 FF 75");
  EXPECT_EQ(ToHex(usb::EchoAnswer({}, usb::kResponseInterim)), "") << "nothing to answer";
  // data_length is the pair of bytes before the two address bytes.
  EXPECT_EQ(ToHex(usb::ReadAnswer(B("01 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00"), B("00 04 00 0C"))),
            "0C 18 06 02 10 10 01 30 00 10 00 FF 00 00 04 00 00 00 04 00 0C");
}

TEST(RecorderPipe, AnswersWaitInOrderAndANewCommandDropsThem) {
  usb::PendingAnswers pending;
  uint8_t buffer[8];
  uint32_t received = 99;
  EXPECT_EQ(Hex(pending.Status()), "00 00 00 00");
  EXPECT_FALSE(pending.Take(buffer, sizeof buffer, received));
  EXPECT_EQ(received, 99u) << "nothing served, nothing written";

  pending.Add(B("09 FF"));
  // Replace drops 09 FF and queues two INTERIM copies of the command, 00 turned into 0F, ahead of
  // the final answer.
  pending.Replace(B("09 18 50 00 00"), 2, B("00 18 50"));
  const char* expected[] = {"0F 18 50", "0F 18 50", "09 18 50 00 00"};
  for (const char* answer : expected) {
    EXPECT_EQ(Hex(pending.Status()), Hex(usb::AnnounceAnswer(B(answer).size())));
    ASSERT_TRUE(pending.Take(buffer, sizeof buffer, received));
    EXPECT_EQ(ToHex(Bytes(buffer, buffer + received)), answer);
  }
  EXPECT_TRUE(pending.Empty()) << "the answer left from before the command is gone";
}

TEST(RecorderPipe, AReadTakesNoMoreThanItsRoom) {
  usb::PendingAnswers pending;
  pending.Add(B("09 18 50 00 00"));
  uint8_t buffer[8] = {};
  uint32_t received = 0;
  ASSERT_TRUE(pending.Take(buffer, 3, received));
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(ToHex(Bytes(buffer, buffer + 4)), "09 18 50 00");
  EXPECT_TRUE(pending.Empty()) << "the rest of a cut answer is not kept";
  EXPECT_EQ(usb::CopyOut(B("01 02 03"), nullptr, 2), 2u) << "a null buffer takes nothing, and the count stands";
}

}  // namespace
}  // namespace dervo::sim::test
