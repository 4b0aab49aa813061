// SPDX-License-Identifier: MIT
// Times on the command line: the three forms accepted, and how they are shown.
#include "app/time_text.h"

#include <gtest/gtest.h>

namespace dervo::app {
namespace {

// Checks ParseTime against accepted and refused texts, then FormatTime and the round trip through
// both, with times held as 32-bit millisecond counts.
TEST(TimeText, ParsesEachForm) {
  // Fraction digits count by place, so "1:01.5" is 61000 + 500 and "1:01.05" is 61000 + 50. The
  // leading part may pass 59, as in "75:00.000".
  struct Case {
    const char* text;
    int32_t ms;
  } cases[] = {
      {"0:00", 0},
      {"90", 90000},  // plain seconds
      {"0.5", 500},
      {"3600.25", 3600250},
      {"1:01.500", 61500},
      {"1:01.5", 61500},
      {"1:01.05", 61050},
      {"3:25.116", 205116},
      {"75:00.000", 4500000},
      {"1:02:03.004", 3723004},
      {"0:59:59.999", 3599999},
      {"596:31:23.647", 2147483647},  // the largest signed 32-bit count of milliseconds
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTime(c.text), c.ms) << c.text;
}

TEST(TimeText, RefusesWhatIsNoTime) {
  // "2147484" seconds would be 2147484000 ms, 353 past the largest count, so plain seconds need
  // the range check too.
  for (const char* text : {"",     ".5",     "90.",        "1e3",           ":30",       "1:",          "1:5",
                           "1:60", "1:2:03", "1:60:00",    "1:00.",         "1:00.1234", "-1:00",       "1:00.-5",
                           "a:00", "1:0x",   "1:00:00:00", "596:31:23.648", "2147484",   "999999999:00"}) {
    EXPECT_FALSE(ParseTime(text).has_value()) << text;
  }
}

TEST(TimeText, FormatsBelowAndFromAnHour) {
  EXPECT_EQ(FormatTime(0), "0:00.000");
  EXPECT_EQ(FormatTime(61500), "1:01.500");
  EXPECT_EQ(FormatTime(3599999), "59:59.999");
  EXPECT_EQ(FormatTime(3600000), "1:00:00.000");
  EXPECT_EQ(FormatTime(2147483647), "596:31:23.647");
  // 3599999 and 3600000 straddle the change of form, so both shapes are parsed back.
  for (int32_t ms : {0, 999, 61500, 3599999, 3600000, 3723004}) EXPECT_EQ(ParseTime(FormatTime(ms)), ms);
}

}  // namespace
}  // namespace dervo::app
