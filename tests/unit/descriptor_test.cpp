// SPDX-License-Identifier: MIT
#include "avc/descriptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "recorder_answers.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using Descriptor = PipeTest;

// Pins the open and close frame byte by byte: 00 18 08, the descriptor's own bytes, the
// subfunction (01 read open, 03 write open, 00 close) and a closing 00. The descriptor part varies
// in length: a list is 10 and its number, high byte first (0x1801 gives 10 18 01), status is 80 00
// and the identifier a lone 00, so the frames are 8, 7 and 6 bytes long.
TEST_F(Descriptor, Frames) {
  struct Case {
    dervo::Descriptor descriptor;
    uint8_t subfunction;
    const char* frame;
  } cases[] = {
      {ListDescriptor(0x1801), kSubfunctionReadOpen, "00 18 08 10 18 01 01 00"},
      {ListDescriptor(0x1801), kSubfunctionClose, "00 18 08 10 18 01 00 00"},
      {ListDescriptor(0x1803), kSubfunctionWriteOpen, "00 18 08 10 18 03 03 00"},
      {ListDescriptor(0x1000), kSubfunctionReadOpen, "00 18 08 10 10 00 01 00"},
      {kStatusDescriptor, kSubfunctionReadOpen, "00 18 08 80 00 01 00"},
      {kStatusDescriptor, kSubfunctionClose, "00 18 08 80 00 00 00"},
      {kIdentifierDescriptor, kSubfunctionReadOpen, "00 18 08 00 01 00"},
      {kIdentifierDescriptor, kSubfunctionClose, "00 18 08 00 00 00"},
  };
  for (const auto& c : cases) {
    pipe.Command(c.frame, Echo(c.frame));
    EXPECT_TRUE(OpenDescriptor(kHandle, c.descriptor, c.subfunction)) << c.frame;
  }
}

TEST_F(Descriptor, AnswerMustBeAsLongAsTheCommand) {
  const dervo::Descriptor titles = ListDescriptor(0x1801);
  // The answer is accepted (09) and repeats the command, but a ninth byte follows the eight
  // expected, and that is enough to fail the call.
  pipe.Command("00 18 08 10 18 01 01 00", "09 18 08 10 18 01 01 00 00");
  EXPECT_FALSE(OpenDescriptor(kHandle, titles, kSubfunctionReadOpen));
  // The recorder refused nothing, so the last error stays clear; a caller learns of this failure
  // from the return value alone.
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  // The length is right this time, but the third byte is 09 where the command had 08.
  pipe.Command("00 18 08 10 18 01 01 00", "09 18 09 10 18 01 01 00");
  EXPECT_FALSE(OpenDescriptor(kHandle, titles, kSubfunctionReadOpen)) << "wrong opcode";
}

TEST_F(Descriptor, RefusalsCarryTheirCodes) {
  // A first byte of 0A becomes DERVO_ERROR_REJECTED, and 08 further down becomes
  // DERVO_ERROR_NOT_IMPLEMENTED. The rest of both answers repeats the command, so the first byte
  // decides.
  pipe.Command("00 18 08 80 00 01 00", "0A 18 08 80 00 01 00");
  EXPECT_FALSE(OpenDescriptor(kHandle, kStatusDescriptor, kSubfunctionReadOpen));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  pipe.Command("00 18 08 00 01 00", "08 18 08 00 01 00");
  EXPECT_FALSE(OpenDescriptor(kHandle, kIdentifierDescriptor, kSubfunctionReadOpen));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NOT_IMPLEMENTED);
}

// The brackets, with a command of their own as the read or write: every
// frame they send in order, each answered ACCEPTED or REJECTED.
constexpr const char* kUse = "00 18 50 00";
// Must build exactly the bytes of kUse, so the two change together. Opcode 50 keeps it apart from
// the 08 of the opens and closes in a script.
bool Use(DeviceHandle h) { return Transact(h, AvcCommand::Request(kCtypeControl, kDiscSubunit, 0x50, {0x00})); }

constexpr const char* kOpenTitles = "00 18 08 10 18 01 01 00";
constexpr const char* kWriteOpenTitles = "00 18 08 10 18 01 03 00";
constexpr const char* kCloseTitles = "00 18 08 10 18 01 00 00";
constexpr const char* kOpenIdentifier = "00 18 08 00 01 00";
constexpr const char* kCloseIdentifier = "00 18 08 00 00 00";

// A plain function, because Case::run below is a function pointer and a lambda that captures does
// not convert to one.
bool ReadTitles(DeviceHandle h) {
  return ReadInOpened(h, ListDescriptor(0x1801), [h] { return Use(h); });
}
bool WriteTitles(DeviceHandle h) {
  return WriteInOpened(h, ListDescriptor(0x1801), [h] { return Use(h); });
}
// Sends Use first and opens the status descriptor only if that fails.
bool ReadStatus(DeviceHandle h) {
  return ReadOpeningOnFailure(h, kStatusDescriptor, [h] { return Use(h); });
}
// Nothing is taken from the bracket, so the true says nothing about how it went; the rows using it
// check the frames and the last error.
bool ReadIdentifier(DeviceHandle h) {
  ReadInOpenedRegardless(h, kIdentifierDescriptor, [h] { return Use(h); });
  return true;
}

// The brackets differ in what a refusal does. A refused read leaves the list open and its code in
// place. A refused write is still followed by the close, whose answer sets the last error anew, so
// an accepted close turns REJECTED into NONE while the result stays false. The optimistic read
// sends no close at all.
TEST_F(Descriptor, BracketsSendTheirCommandsInOrderAndStopWhereTheySay) {
  constexpr uint8_t ok = kAccepted;
  constexpr uint8_t no = kRejected;
  struct Case {
    const char* what;
    bool (*run)(DeviceHandle);
    // The frames in sending order, each with the code it is answered with; the list ends at the
    // last frame the bracket may send.
    std::vector<std::pair<const char*, uint8_t>> frames;
    bool result;
    // In every row this matches the answer to the last frame sent, whatever came before it.
    uint32_t error;
  } cases[] = {
      {"read", ReadTitles, {{kOpenTitles, ok}, {kUse, ok}, {kCloseTitles, ok}}, true, DERVO_ERROR_NONE},
      {"read, refused open", ReadTitles, {{kOpenTitles, no}}, false, DERVO_ERROR_REJECTED},
      {"read, refused read: left open", ReadTitles, {{kOpenTitles, ok}, {kUse, no}}, false, DERVO_ERROR_REJECTED},
      {"read, refused close",
       ReadTitles,
       {{kOpenTitles, ok}, {kUse, ok}, {kCloseTitles, no}},
       false,
       DERVO_ERROR_REJECTED},
      {"write", WriteTitles, {{kWriteOpenTitles, ok}, {kUse, ok}, {kCloseTitles, ok}}, true, DERVO_ERROR_NONE},
      {"write, refused open", WriteTitles, {{kWriteOpenTitles, no}}, false, DERVO_ERROR_REJECTED},
      {"write, refused write: closed, the close's code",
       WriteTitles,
       {{kWriteOpenTitles, ok}, {kUse, no}, {kCloseTitles, ok}},
       false,
       DERVO_ERROR_NONE},
      {"write, refused write and close",
       WriteTitles,
       {{kWriteOpenTitles, ok}, {kUse, no}, {kCloseTitles, no}},
       false,
       DERVO_ERROR_REJECTED},
      {"write, refused close",
       WriteTitles,
       {{kWriteOpenTitles, ok}, {kUse, ok}, {kCloseTitles, no}},
       false,
       DERVO_ERROR_REJECTED},
      {"optimistic read: no open", ReadStatus, {{kUse, ok}}, true, DERVO_ERROR_NONE},
      {"optimistic read, refused first: opened, never closed",
       ReadStatus,
       {{kUse, no}, {kOpenStatus, ok}, {kUse, ok}},
       true,
       DERVO_ERROR_NONE},
      {"optimistic read, refused first and open",
       ReadStatus,
       {{kUse, no}, {kOpenStatus, no}},
       false,
       DERVO_ERROR_REJECTED},
      {"optimistic read, refused twice",
       ReadStatus,
       {{kUse, no}, {kOpenStatus, ok}, {kUse, no}},
       false,
       DERVO_ERROR_REJECTED},
      {"read regardless, all refused",
       ReadIdentifier,
       {{kOpenIdentifier, no}, {kUse, no}, {kCloseIdentifier, no}},
       true,
       DERVO_ERROR_REJECTED},
      {"read regardless",
       ReadIdentifier,
       {{kOpenIdentifier, ok}, {kUse, ok}, {kCloseIdentifier, ok}},
       true,
       DERVO_ERROR_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPipe script;  // stands in for the fixture's until the case ends, and checks every frame was sent
    for (const auto& [frame, code] : c.frames) script.Command(frame, Echo(frame, code));
    EXPECT_EQ(c.run(kHandle), c.result);
    EXPECT_EQ(DervoGetLastError(), c.error);
  }
}

}  // namespace
}  // namespace dervo::test
