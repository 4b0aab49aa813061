// SPDX-License-Identifier: MIT
// DervoGetCharacterCode and DervoPutCharacterCode: the character-code block of
// the disc title entries of list 0x1801.
#include <gtest/gtest.h>

#include "DervoAPI.h"
#include "test_util.h"
#include "title_frames.h"

namespace dervo::test {
namespace {

constexpr uint16_t kList = 0x1801;

using CharacterCode = PipeTest;

std::string ReadCode(uint16_t entry) { return Frame("00 18 06 02 20 1801 %04X 30 00 08 00 FF 00 00 00 00 00", entry); }
std::string CodeAnswer(uint16_t entry, const char* blockHex) {
  const std::vector<uint8_t> block = Bytes(blockHex);
  return Join(Frame("09 18 06 02 20 1801 %04X 30 00 08 00 10 00 %04X 0000", entry, static_cast<unsigned>(block.size())),
              block);
}

TEST_F(CharacterCode, GetReadsByteSevenWhenPresent) {
  const struct {
    uint32_t halfWidth;
    uint16_t entry;
    const char* block;
    uint8_t code;
  } cases[] = {
      {1, 0, "00 00 00 00 00 02 80 01", 0x01},
      {0, 1, "00 00 00 00 00 02 80 FF", 0xFF},
      {1, 0, "00 00 00 00 00 02 00 01", 0xFF},  // no code present
      {7, 0, "00 00 00 00 00 02 81 01", 0xFF},
  };
  for (const auto& c : cases) {
    OpenList(pipe, kList, kReadOpen);
    pipe.Command(ReadCode(c.entry), CodeAnswer(c.entry, c.block));
    OpenList(pipe, kList, kClose);
    uint8_t code = 0x55;
    EXPECT_EQ(DervoGetCharacterCode(kHandle, &code, c.halfWidth), 1u) << c.block;
    EXPECT_EQ(code, c.code) << c.block;
    pipe.Verify();
  }
  EXPECT_EQ(ReadCode(0), "00 18 06 02 20 18 01 00 00 30 00 08 00 FF 00 00 00 00 00");
}

TEST_F(CharacterCode, GetFailsOnABlockTooShortToHoldTheCode) {
  OpenList(pipe, kList, kReadOpen);
  pipe.Command(ReadCode(0), CodeAnswer(0, "00 00 00 00 00 02 80"));
  uint8_t code = 0x55;
  EXPECT_EQ(DervoGetCharacterCode(kHandle, &code, 1), 0u);
  EXPECT_EQ(code, 0x55);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(CharacterCode, GetFailuresLeaveTheListAsTheyFindIt) {
  OpenList(pipe, kList, kReadOpen);
  pipe.Command(ReadCode(0), "0A" + ReadCode(0).substr(2));
  uint8_t code = 0x55;
  EXPECT_EQ(DervoGetCharacterCode(kHandle, &code, 1), 0u) << "no close after a failed read";
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(code, 0x55);
  pipe.Verify();

  OpenList(pipe, kList, kReadOpen);
  pipe.Command(ReadCode(0), CodeAnswer(0, "00 00 00 00 00 02 80 07"));
  pipe.Command("00 18 08 10 18 01 00 00", "08 18 08 10 18 01 00 00");
  EXPECT_EQ(DervoGetCharacterCode(kHandle, &code, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(code, 0x07) << "stored before the close failed";
}

TEST_F(CharacterCode, PutSendsTheLowByte) {
  const struct {
    uint32_t code;
    uint32_t halfWidth;
    const char* frame;
  } cases[] = {
      {0x1234, 1, "00 18 07 02 20 18 01 00 00 30 00 08 00 50 00 00 02 00 00 00 02 80 34"},
      {0x01, 0, "00 18 07 02 20 18 01 00 01 30 00 08 00 50 00 00 02 00 00 00 02 80 01"},
  };
  for (const auto& c : cases) {
    OpenList(pipe, kList, kWriteOpen);
    const std::string answer = "09" + std::string(c.frame).substr(2, 3 * 20);
    pipe.Command(c.frame, answer);
    OpenList(pipe, kList, kClose);
    EXPECT_EQ(DervoPutCharacterCode(kHandle, c.code, c.halfWidth), 1u) << c.frame;
    pipe.Verify();
  }
}

TEST_F(CharacterCode, FailedPutStillClosesTheList) {
  const char* request = "00 18 07 02 20 18 01 00 00 30 00 08 00 50 00 00 02 00 00 00 02 80 34";
  const struct {
    const char* answer;
  } cases[] = {
      {"0A 18 07 02 20 18 01 00 00 30 00 08 00 50 00 00 02 00 00 00 02"},        // REJECTED
      {"09 18 07 02 20 18 01 00 00 30 00 08 00 50 00 00 02 00 00 00 02 80 34"},  // a data echo: too long
  };
  for (const auto& c : cases) {
    OpenList(pipe, kList, kWriteOpen);
    pipe.Command(request, c.answer);
    OpenList(pipe, kList, kClose);
    EXPECT_EQ(DervoPutCharacterCode(kHandle, 0x34, 1), 0u) << c.answer;
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << "the close's outcome, not the write's";
    pipe.Verify();
  }
}

TEST_F(CharacterCode, NullCodeSendsNothing) {
  EXPECT_EQ(DervoGetCharacterCode(kHandle, nullptr, 1), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty());
}

}  // namespace
}  // namespace dervo::test
