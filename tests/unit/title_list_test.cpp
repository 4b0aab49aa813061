// SPDX-License-Identifier: MIT
// Where each title lives: the halfWidth argument becomes a width once, and
// the width a list and an entry in one place.
#include "titles/title_list.h"

#include <gtest/gtest.h>

#include <optional>

namespace dervo::test {
namespace {

TEST(TitleList, HalfWidthArgumentIsAnyNonzeroValue) {
  EXPECT_EQ(TitleWidthOf(0), TitleWidth::kFull);
  for (const uint32_t halfWidth : {1u, 2u, 0x100u, 0x80000000u}) {
    EXPECT_EQ(TitleWidthOf(halfWidth), TitleWidth::kHalf) << halfWidth;
  }
}

TEST(TitleList, WidthToListAndEntry) {
  struct Case {
    const char* what;
    TitleEntry title;
    TitleWidth width;
    uint16_t list;
    uint16_t entry;
    std::optional<uint32_t> answerEntry;
  } cases[] = {
      {"disc, half-width", DiscTitleEntry(TitleWidth::kHalf), TitleWidth::kHalf, 0x1801, 0, std::nullopt},
      {"disc, full-width", DiscTitleEntry(TitleWidth::kFull), TitleWidth::kFull, 0x1801, 1, std::nullopt},
      {"track 1, half-width", TrackTitleEntry(TitleWidth::kHalf, 1), TitleWidth::kHalf, 0x1802, 0, 0u},
      {"track 300, full-width", TrackTitleEntry(TitleWidth::kFull, 300), TitleWidth::kFull, 0x1803, 0x012B, 299u},
      {"track 0", TrackTitleEntry(TitleWidth::kHalf, 0), TitleWidth::kHalf, 0x1802, 0xFFFF, 0xFFFFFFFFu},
      {"track 65537", TrackTitleEntry(TitleWidth::kFull, 65537), TitleWidth::kFull, 0x1803, 0, 65536u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.title.width, c.width) << c.what;
    EXPECT_EQ(c.title.list, c.list) << c.what;
    EXPECT_EQ(c.title.entry, c.entry) << c.what;
    EXPECT_EQ(c.title.answerEntry, c.answerEntry) << c.what;
    const InfoBlock text = c.title.Block(kTextBlock);
    EXPECT_EQ(text.list, c.list) << c.what;
    EXPECT_EQ(text.entry, c.entry) << c.what;
    EXPECT_EQ(text.block, kTextBlock) << c.what;
  }
}

}  // namespace
}  // namespace dervo::test
