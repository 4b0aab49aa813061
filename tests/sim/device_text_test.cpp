// SPDX-License-Identifier: MIT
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

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Every code the recorder may hold, rendered, and every character of the
// BMP, stored in both widths, as one stream whose digest is fixed here. Linux
// (iconv) and Windows (the system's tables) must give the same one, so that a
// disc file reads and saves byte for byte alike on both.
TEST(DeviceText, EveryCodeMapsAlikeOnEveryPlatform) {
  uint64_t digest = 14695981039346656037u;  // FNV-1a
  const auto add = [&digest](const std::string& text) {
    for (const char c : text + "\n") digest = (digest ^ static_cast<uint8_t>(c)) * 1099511628211u;
  };
  size_t rendered = 0;
  for (uint32_t first = 0; first <= 0xFF; ++first) {
    for (uint32_t second = 0; second <= 0xFF; ++second) {
      const Bytes code = second == 0 ? Bytes{static_cast<uint8_t>(first)}
                                     : Bytes{static_cast<uint8_t>(first), static_cast<uint8_t>(second - 1)};
      const auto text = RenderDeviceText(code);
      rendered += text.has_value();
      add(ToHex(code) + " " + text.value_or("-"));
    }
  }
  size_t stored[2] = {0, 0};
  for (char32_t c = 0x20; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    for (const TitleWidth width : {TitleWidth::kHalf, TitleWidth::kFull}) {
      const auto bytes = EncodeDeviceText(Utf8(c), width);
      stored[width == TitleWidth::kFull] += bytes.has_value();
      add(bytes ? ToHex(*bytes) : "-");
    }
  }
  EXPECT_EQ(rendered, 32673u) << "two-byte sequences with a rendering";
  EXPECT_EQ(stored[0], 9371u) << "characters a half-width title stores";
  EXPECT_EQ(stored[1], 9371u) << "characters a full-width title stores";
  EXPECT_EQ(digest, 7162883372437715279u) << "the same counts, but some code maps differently";
}

TEST(DeviceText, Hex) {
  EXPECT_EQ(ParseHex("4C 50 3a"), (Bytes{0x4C, 0x50, 0x3A}));
  EXPECT_EQ(ParseHex("4C503A"), (Bytes{0x4C, 0x50, 0x3A}));
  EXPECT_EQ(ParseHex("4C 5"), std::nullopt);
  EXPECT_EQ(ParseHex("4 C"), std::nullopt);
  EXPECT_EQ(ParseHex("zz"), std::nullopt);
  // Written as pairs with one space between, every byte value alike, and back.
  EXPECT_EQ(ToHex(Bytes{}), "");
  EXPECT_EQ(ToHex(Bytes{0x0A}), "0A");
  Bytes every(256);
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint8_t>(i);
  const std::string hex = ToHex(every);
  EXPECT_EQ(hex.size(), 256u * 3 - 1);
  EXPECT_EQ(hex.substr(0, 12), "00 01 02 03 ");
  EXPECT_EQ(hex.substr(hex.size() - 8), "FD FE FF");
  EXPECT_EQ(ParseHex(hex), every);
}

}  // namespace
}  // namespace dervo::sim::test
