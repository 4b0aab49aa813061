// SPDX-License-Identifier: MIT
#include "avc/time_code.h"

#include <gtest/gtest.h>

#include "scripted_pipe.h"

namespace dervo {
namespace {

TEST(TimeCode, MsToTimeCode) {
  struct Case {
    int32_t ms;
    const char* bytes;
  } cases[] = {
      {3723456, "01 02 03 38"},  // 456 ms make 38 frames of 12 ms
      {-1000, "80 00 01 00"},    // the sign in bit 7 of the hours
      {999, "00 00 00 83"},      // the largest frame byte
      {0, "00 00 00 00"},        {59999, "00 00 59 83"},
      {-3723456, "81 02 03 38"}, {INT32_MIN, "84 31 23 54"},  // 596 h, cut to 8 bits (84), already has the sign bit
  };
  for (const auto& c : cases) {
    const TimeCode t = MsToTimeCode(c.ms);
    const uint8_t got[4] = {t.hours, t.minutes, t.seconds, t.frames};
    EXPECT_EQ(test::Hex(got, 4), test::Hex(test::Bytes(c.bytes))) << c.ms;
  }
}

TEST(TimeCode, BcdToInt) {
  const uint8_t two[] = {0x01, 0x23};
  const uint8_t one[] = {0x59};
  const uint8_t faceValue[] = {0x1A};  // a digit above 9 is used as it stands
  EXPECT_EQ(BcdToInt(two, 2), 123u);
  EXPECT_EQ(BcdToInt(one, 1), 59u);
  EXPECT_EQ(BcdToInt(faceValue, 1), 20u);
  EXPECT_EQ(BcdToInt(two, 0), 0u);
  EXPECT_EQ(BcdToInt(two, -3), 0u);
}

TEST(TimeCode, FramesAndMilliseconds) {
  struct Case {
    int32_t h, m, s, f;
    uint32_t frames, ms;
  } cases[] = {
      {0, 0, 1, 0, 86, 1000},        {0, 1, 0, 5, 5172, 60058},      {0, 0, 1, 86, 172, 1998},
      {0, 0, 0, 1, 1, 11},           {1, 2, 3, 38, 320710, 3723441},  // the time code of 3723456 ms
      {0, 3, 25, 10, 17667, 205116}, {0, 10, 0, 0, 51679, 600000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeToFrames(c.h, c.m, c.s, c.f), c.frames) << c.h << ":" << c.m << ":" << c.s << "." << c.f;
    EXPECT_EQ(TimeToMs(c.h, c.m, c.s, c.f), c.ms) << c.h << ":" << c.m << ":" << c.s << "." << c.f;
  }
}

}  // namespace
}  // namespace dervo
