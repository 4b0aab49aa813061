// The disc document: space figures in time and bytes, and its JSON.
#include "app/disc_report.h"

#include <gtest/gtest.h>

#include "tests/app/made_up_disc.h"

namespace dervo::app {
namespace {

TEST(Output, SpaceInTimeAndBytes) {
  EXPECT_EQ(BytesPerFrame("VX1", 1, 146000), 212u);
  EXPECT_EQ(BytesPerFrame("VX3", 2, 132000), 212u);
  EXPECT_EQ(BytesPerFrame("VX3", 2, 66000), 106u);
  EXPECT_EQ(BytesPerFrame("", 2, 0), 0u);
  const Space tenMinutes = SpaceOf(21911896, 424);  // 51679 frames
  EXPECT_EQ(tenMinutes.ms, 599992u);
  EXPECT_EQ(tenMinutes.bytes, 21911896u);
  const Space frames = SpaceOf(51679, 0);  // an unknown format leaves frames
  EXPECT_EQ(frames.ms, 599992u);
  EXPECT_FALSE(frames.bytes.has_value());
}

TEST(Output, DiscJson) {
  const std::string json = DiscJson(MadeUpDisc()).Dump();
  EXPECT_NE(json.find("\"fullWidthTitle\": \"ロードトリップ\""), std::string::npos) << json;
  EXPECT_NE(
      json.find("\"freeSpace\": {\n    \"ms\": 599992,\n    \"time\": \"9:59.992\",\n    \"bytes\": 21911896\n  }"),
      std::string::npos)
      << json;
  EXPECT_NE(json.find("\"duration\": \"3:25.116\""), std::string::npos);
}

}  // namespace
}  // namespace dervo::app
