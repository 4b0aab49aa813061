// SPDX-License-Identifier: MIT
// The disc document: space figures in time and bytes, and its JSON.
#include "app/disc_report.h"

#include <gtest/gtest.h>

#include "DervoAPI.h"
#include "app/failure.h"
#include "tests/app/made_up_disc.h"

namespace dervo::app {
namespace {

// Checks how a raw space figure becomes milliseconds and bytes, and how a disc and a failure come
// out as JSON text. The tests share no state and compare dumped text literally, so indentation,
// key order and the final line end belong to what they hold fixed.
TEST(Output, SpaceInTimeAndBytes) {
  EXPECT_EQ(BytesPerFrame("VX1", 1, 146000), 212u);
  EXPECT_EQ(BytesPerFrame("VX3", 2, 132000), 212u);
  EXPECT_EQ(BytesPerFrame("VX3", 2, 66000), 106u);
  EXPECT_EQ(BytesPerFrame("", 2, 0), 0u);
  // 21911896 bytes at 424 bytes a frame divide exactly into 51679 frames, and a frame lasts about
  // 11.61 ms.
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
  EXPECT_NE(json.find("\"freeSpace\": {\n    \"durationMs\": 599992,\n    \"duration\": \"9:59.992\",\n    \"bytes\": "
                      "21911896\n  }"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"duration\": \"3:25.116\""), std::string::npos);
  // rfind from position 0 can match only at the very start, so this requires schemaVersion to be
  // the first key.
  EXPECT_EQ(json.rfind("{\n  \"schemaVersion\": 2,\n", 0), 0u) << json;
  // One unit a name: kbit/s as "kbps" for the disc's format as for its tracks.
  EXPECT_EQ(json.find("bitRate"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"ms\""), std::string::npos) << json;
}

TEST(Output, FailureJson) {
  const std::string rejected = FailureJson(LibraryFailure("delete track 13", DERVO_ERROR_REJECTED)).Dump();
  // The same error shows twice: code 536870913 is decimal for the 0x20000001 in the message.
  EXPECT_EQ(rejected,
            "{\n  \"schemaVersion\": 2,\n  \"error\": {\n    \"code\": 536870913,\n    \"name\": \"rejected\",\n"
            "    \"message\": \"delete track 13: the recorder rejected it (error 0x20000001)\",\n"
            "    \"exitStatus\": 1\n  }\n}\n");
  // A failure that carries no library error has a null code.
  EXPECT_NE(FailureJson(Failure("x", FailureKind::kUsage)).Dump().find("\"code\": null,\n    \"name\": \"usage\""),
            std::string::npos);
  EXPECT_NE(FailureJson(Failure("x")).Dump().find("\"name\": \"failure\""), std::string::npos);
}

}  // namespace
}  // namespace dervo::app
