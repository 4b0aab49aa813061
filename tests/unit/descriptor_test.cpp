#include <gtest/gtest.h>

#include "avc/descriptor.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using Descriptor = PipeTest;

TEST_F(Descriptor, Frames) {
  struct Case {
    bool (*open)(DeviceHandle);
    const char* frame;
  } cases[] = {
      {[](DeviceHandle h) { return ReadOpenList(h, 0x1801); }, "00 18 08 10 18 01 01 00"},
      {[](DeviceHandle h) { return CloseList(h, 0x1801); }, "00 18 08 10 18 01 00 00"},
      {[](DeviceHandle h) { return WriteOpenList(h, 0x1803); }, "00 18 08 10 18 03 03 00"},
      {[](DeviceHandle h) { return ReadOpenList(h, 0x1000); }, "00 18 08 10 10 00 01 00"},
      {[](DeviceHandle h) { return ReadOpenStatus(h); }, "00 18 08 80 00 01 00"},
      {[](DeviceHandle h) { return CloseStatus(h); }, "00 18 08 80 00 00 00"},
      {[](DeviceHandle h) { return ReadOpenIdentifier(h); }, "00 18 08 00 01 00"},
      {[](DeviceHandle h) { return CloseIdentifier(h); }, "00 18 08 00 00 00"},
  };
  for (const auto& c : cases) {
    std::string answer = std::string("09") + (c.frame + 2);
    pipe.Command(c.frame, answer);
    EXPECT_TRUE(c.open(kHandle)) << c.frame;
  }
}

TEST_F(Descriptor, AnswerMustBeAsLongAsTheCommand) {
  pipe.Command("00 18 08 10 18 01 01 00", "09 18 08 10 18 01 01 00 00");
  EXPECT_FALSE(ReadOpenList(kHandle, 0x1801));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  pipe.Command("00 18 08 10 18 01 01 00", "09 18 09 10 18 01 01 00");
  EXPECT_FALSE(ReadOpenList(kHandle, 0x1801)) << "wrong opcode";
}

TEST_F(Descriptor, RefusalsCarryTheirCodes) {
  pipe.Command("00 18 08 80 00 01 00", "0A 18 08 80 00 01 00");
  EXPECT_FALSE(ReadOpenStatus(kHandle));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  pipe.Command("00 18 08 00 01 00", "08 18 08 00 01 00");
  EXPECT_FALSE(ReadOpenIdentifier(kHandle));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace dervo::test
