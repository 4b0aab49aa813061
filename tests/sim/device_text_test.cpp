// Titles as the recorder's bytes and as UTF-8.
#include <gtest/gtest.h>

#include "sim_test_util.h"

namespace dervo::sim::test {
namespace {

TEST(DeviceText, Rendering) {
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"4C 50 3A 41 42", "LP:AB"},
      {"B6 DE", "ｶﾞ"},
      {"F8 61 F8 40 F8 7F F8 9F", "A  ~"},
      {"F9 A2 F9 C7 F9 EA F9 A1", "ガパヴカ"},
      {"F6 C9 F6 BF F6 E9", "①Ⅰ㊨"},
      {"83 41 81 5B 88 9F", "アー亜"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderDeviceText(B(c.hex)), std::string(c.text)) << c.hex;
  for (const char* hex : {"41 00", "09", "88", "F7 40", "80 41"}) {
    EXPECT_EQ(RenderDeviceText(B(hex)), std::nullopt) << hex << " has no rendering";
  }
}

TEST(DeviceText, EncodingAsTheRecorderStoresIt) {
  EXPECT_EQ(ToHex(*EncodeDeviceText("LP:Ab ｶﾞ", TitleWidth::kHalf)), "4C 50 3A 41 62 20 B6 DE");
  EXPECT_EQ(ToHex(*EncodeDeviceText("Ab ~", TitleWidth::kFull)), "F8 61 F8 83 F8 40 F8 9F");
  EXPECT_EQ(ToHex(*EncodeDeviceText("ガー・①Ⅱ㊤", TitleWidth::kFull)), "F9 A2 81 5B 81 45 F6 C9 F6 C0 F6 E5");
  EXPECT_EQ(ToHex(*EncodeDeviceText("ア亜", TitleWidth::kHalf)), "83 41 88 9F");
  EXPECT_EQ(EncodeDeviceText("tab\there", TitleWidth::kHalf), std::nullopt);
  EXPECT_EQ(EncodeDeviceText("\xFF", TitleWidth::kHalf), std::nullopt) << "not UTF-8";
  EXPECT_EQ(EncodeDeviceText("😀", TitleWidth::kFull), std::nullopt);
}

TEST(DeviceText, Hex) {
  EXPECT_EQ(ParseHex("4C 50 3a"), (Bytes{0x4C, 0x50, 0x3A}));
  EXPECT_EQ(ParseHex("4C503A"), (Bytes{0x4C, 0x50, 0x3A}));
  EXPECT_EQ(ParseHex("4C 5"), std::nullopt);
  EXPECT_EQ(ParseHex("4 C"), std::nullopt);
  EXPECT_EQ(ParseHex("zz"), std::nullopt);
}

}  // namespace
}  // namespace dervo::sim::test
