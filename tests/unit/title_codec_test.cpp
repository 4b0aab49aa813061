// SPDX-License-Identifier: MIT
// The title text codec, case by case, in hex.
#include "codec/title_codec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "scripted_pipe.h"

namespace dervo::test {
namespace {

// Device bytes to host text: the host bytes up to the terminator.
std::string ToHost(const std::vector<uint8_t>& device, int32_t* prefixed = nullptr) {
  std::vector<uint8_t> source = device;
  source.push_back(0);  // the zero behind the text that the codec may read
  char dest[kTitleHostBufferSize];
  const int32_t result = ConvertTitleToHost(dest, source.data(), static_cast<uint32_t>(device.size()));
  if (prefixed != nullptr) *prefixed = result;
  return Hex(reinterpret_cast<const uint8_t*>(dest), std::strlen(dest));
}
std::string ToHost(const char* deviceHex, int32_t* prefixed = nullptr) { return ToHost(Bytes(deviceHex), prefixed); }

// Host text to device bytes; checks that nothing lands past limit + 1 bytes.
std::vector<uint8_t> ToDevice(const std::vector<uint8_t>& host, TitleWidth width, uint32_t trackMode = 0,
                              uint8_t kanaMode = 1, int32_t limit = 1793) {
  std::string source(host.begin(), host.end());
  std::vector<uint8_t> dest(static_cast<size_t>(limit) + 1 + 16, 0xAA);
  ConvertTitleToDevice(dest.data(), source.c_str(), width, trackMode, kanaMode, limit);
  for (size_t i = static_cast<size_t>(limit) + 1; i < dest.size(); ++i) {
    EXPECT_EQ(dest[i], 0xAA) << "written past limit + 1 at " << i;
  }
  const size_t n = std::strlen(reinterpret_cast<const char*>(dest.data()));
  EXPECT_LE(n, static_cast<size_t>(limit));
  dest.resize(n);
  return dest;
}
std::string FullWidth(const char* hostHex) { return Hex(ToDevice(Bytes(hostHex), TitleWidth::kFull)); }
std::string HalfWidth(const char* hostHex, uint32_t trackMode = 0, uint8_t kanaMode = 1) {
  return Hex(ToDevice(Bytes(hostHex), TitleWidth::kHalf, trackMode, kanaMode));
}

struct Case {
  const char* in;
  const char* out;
};

TEST(TitleToHost, SingleCodes) {
  const Case cases[] = {
      // ASCII row: first, the two runs around the trail gap, last
      {"F8 40", "20"},
      {"F8 61", "41"},
      {"F8 7E", "5E"},
      {"F8 7F", "20"},
      {"F8 80", "5F"},
      {"F8 9F", "7E"},
      // offset rows: first and last of each
      {"F6 BF", "87 54"},
      {"F6 C8", "87 5D"},
      {"F6 C9", "87 40"},
      {"F6 DC", "87 53"},
      {"F6 E5", "87 85"},
      {"F6 E9", "87 89"},
      // katakana: first and last code of each row of the table
      {"F9 97", "A7"},
      {"F9 9E", "B4"},
      {"F9 9F", "AB"},
      {"F9 A6", "B8 DE"},
      {"F9 A7", "B9"},
      {"F9 AE", "BC DE"},
      {"F9 AF", "BD"},
      {"F9 B6", "C0 DE"},
      {"F9 B7", "C1"},
      {"F9 BE", "C4"},
      {"F9 BF", "C4 DE"},
      {"F9 C6", "CA DE"},
      {"F9 C7", "CA DF"},
      {"F9 CE", "CD"},
      {"F9 CF", "CD DE"},
      {"F9 D6", "D1"},
      {"F9 D7", "D2"},
      {"F9 DE", "D6"},
      {"F9 DF", "D7"},
      {"F9 E6", "F9 E6"},
      {"F9 E7", "F9 E7"},
      {"F9 EA", "B3 DE"},
      // unvoiced neighbours of voiced codes, and the three passed through
      {"F9 A1", "B6"},
      {"F9 A3", "B7"},
      {"F9 C5", "CA"},
      {"F9 C8", "CB"},
      {"F9 E3", "DB"},
      {"F9 E4", "F9 E4"},
      {"F9 E5", "DC"},
      {"F9 E8", "A6"},
      {"F9 E9", "DD"},
      // pairs in no row are copied, just outside every row too
      {"88 9F", "88 9F"},
      {"82 60", "82 60"},
      {"F6 BE", "F6 BE"},
      {"F6 DD", "F6 DD"},
      {"F6 E4", "F6 E4"},
      {"F6 EA", "F6 EA"},
      {"F8 3F", "F8 3F"},
      {"F8 A0", "F8 A0"},
      {"F9 96", "F9 96"},
      {"F9 EB", "F9 EB"},
      // single bytes shared by both sides, and their neighbours starting a unit
      {"20 7E A6 DF", "20 7E A6 DF"},
      {"1F 41", "1F 41"},
      {"7F 41", "7F 41"},
      {"A5 41", "A5 41"},
      {"E0 41", "E0 41"},
      // a unit on the last byte takes the zero behind the text as its trail
      {"41 88", "41 88"},
      // a zero byte inside the text ends the host string
      {"41 00 42", "41"},
      {"00 41 42", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToHost(c.in), c.out) << c.in;
}

TEST(TitleToHost, VoicedAndSemiVoicedSets) {
  const Case voiced[] = {
      {"F9 A2", "B6 DE"}, {"F9 A4", "B7 DE"}, {"F9 A6", "B8 DE"}, {"F9 A8", "B9 DE"}, {"F9 AA", "BA DE"},
      {"F9 AC", "BB DE"}, {"F9 AE", "BC DE"}, {"F9 B0", "BD DE"}, {"F9 B2", "BE DE"}, {"F9 B4", "BF DE"},
      {"F9 B6", "C0 DE"}, {"F9 B8", "C1 DE"}, {"F9 BB", "C2 DE"}, {"F9 BD", "C3 DE"}, {"F9 BF", "C4 DE"},
      {"F9 C6", "CA DE"}, {"F9 C9", "CB DE"}, {"F9 CC", "CC DE"}, {"F9 CF", "CD DE"}, {"F9 D2", "CE DE"},
      {"F9 EA", "B3 DE"}, {"F9 C7", "CA DF"}, {"F9 CA", "CB DF"}, {"F9 CD", "CC DF"}, {"F9 D0", "CD DF"},
      {"F9 D3", "CE DF"},
  };
  for (const Case& c : voiced) EXPECT_EQ(ToHost(c.in), c.out) << c.in;
  // Every other katakana code but the three passed through gives one byte.
  int singles = 0;
  for (uint16_t code = 0xF997; code <= 0xF9EA; ++code) {
    char dest[4] = {};
    singles += ConvertDeviceCode(4, code, dest) == 1;
  }
  EXPECT_EQ(singles, 84 - 26 - 3);
}

TEST(TitleToHost, LongPlayPrefixIsDropped) {
  int32_t prefixed = -1;
  EXPECT_EQ(ToHost("4C 50 3A F8 61", &prefixed), "41");
  EXPECT_EQ(prefixed, 1);
  EXPECT_EQ(ToHost("4C 50 3A", &prefixed), "");
  EXPECT_EQ(prefixed, 1);
  EXPECT_EQ(ToHost("4C 50 58", &prefixed), "4C 50 58");
  EXPECT_EQ(prefixed, 0);
  EXPECT_EQ(ToHost("41 4C 50 3A", &prefixed), "41 4C 50 3A") << "only in front";
  EXPECT_EQ(prefixed, 0);
  EXPECT_EQ(ToHost("4C 50", &prefixed), "4C 50");
  EXPECT_EQ(prefixed, 0);
}

TEST(TitleToHost, StopsAtTheTextLimit) {
  // Byte 1792 never starts a unit, so the host text stays within 1793 bytes.
  std::vector<uint8_t> ascii(1793, 0x41);
  EXPECT_EQ(ToHost(ascii).size(), 1792u * 3 - 1);
  std::vector<uint8_t> prefixed = ascii;
  prefixed[0] = 0x4C, prefixed[1] = 0x50, prefixed[2] = 0x3A;
  EXPECT_EQ(ToHost(prefixed).size(), 1789u * 3 - 1);
  // A unit starting at 1791 ends at 1793: the longest host text there is.
  std::vector<uint8_t> copied(1791, 0x41);
  copied.push_back(0x88), copied.push_back(0x9F);
  char dest[kTitleHostBufferSize + 8];
  std::memset(dest, 0x55, sizeof dest);
  ConvertTitleToHost(dest, copied.data(), static_cast<uint32_t>(copied.size()));
  EXPECT_EQ(std::strlen(dest), 1793u);
  EXPECT_EQ(dest[kTitleHostBufferSize], 0x55) << "written past the host buffer";
  // The length limits the read, whatever follows in the source.
  const uint8_t tail[] = {0x41, 0x42, 0xF8, 0x61};
  ConvertTitleToHost(dest, tail, 2);
  EXPECT_STREQ(dest, "AB");
}

TEST(TitleToHost, ConvertDeviceCodeCopiesACodeOutsideItsRow) {
  char dest[4] = {};
  EXPECT_EQ(ConvertDeviceCode(3, 0xF9A2, dest), 2);
  EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(dest), 2), "F9 A2");
  EXPECT_EQ(ConvertDeviceCode(5, 0xF840, dest), 2);
  EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(dest), 2), "F8 40");
}

TEST(TitleToDevice, FullWidth) {
  const Case cases[] = {
      // digits, capitals, small letters: first and last
      {"30", "82 4F"},
      {"39", "82 58"},
      {"41", "82 60"},
      {"5A", "82 79"},
      {"61", "82 81"},
      {"7A", "82 9A"},
      // the five symbol runs: first and last of each
      {"20", "81 40"},
      {"2F", "81 5E"},
      {"3A", "81 46"},
      {"40", "81 97"},
      {"5B", "81 6D"},
      {"60", "81 65"},
      {"7B", "81 6F"},
      {"7E", "81 50"},
      {"A1", "81 42"},
      {"A5", "81 45"},
      {"5C", "81 8F"},
      // control bytes
      {"01", "81 40"},
      {"09", "81 40"},
      {"1F", "81 40"},
      {"7F", "81 40"},
      // half-width katakana: first and last, the marks on their own
      {"A6", "83 92"},
      {"AF", "83 62"},
      {"B0", "81 5B"},
      {"DD", "83 93"},
      {"DE", "81 4A"},
      {"DF", "81 4B"},
      // voiced and semi-voiced pairs, first and last of each table
      {"B3 DE", "83 94"},
      {"B6 DE", "83 4B"},
      {"C4 DE", "83 68"},
      {"C5 DE", "81 40"},
      {"C9 DE", "81 40"},
      {"CA DE", "83 6F"},
      {"CE DE", "83 7B"},
      {"CA DF", "83 70"},
      {"CE DF", "83 7C"},
      // marks that join no kana
      {"B6 DF", "83 4A 81 4B"},
      {"C9 DF", "83 6D 81 4B"},
      {"B5 DE", "83 49 81 4A"},
      {"CF DE", "83 7D 81 4A"},
      // the three 0x87 rows: first and last of each, and a neighbour
      {"87 40", "F6 C9"},
      {"87 53", "F6 DC"},
      {"87 54", "F6 BF"},
      {"87 5D", "F6 C8"},
      {"87 85", "F6 E5"},
      {"87 89", "F6 E9"},
      {"87 80", "81 40"},
      {"87 5E", "81 40"},
      {"87 8A", "81 40"},
      // other double bytes: copied when legal
      {"88 9F", "88 9F"},
      {"82 60", "82 60"},
      {"E0 40", "E0 40"},
      {"EA A5", "81 40"},
      {"F0 40", "81 40"},
      {"A0 41 41", "81 40 82 60"},
      {"90 7F 41", "81 40 82 60"},
      // a lead byte without its trail ends the text with a space
      {"41 88", "82 60 81 40"},
      {"87", "81 40"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullWidth(c.in), c.out) << c.in;
  EXPECT_EQ(Hex(ToDevice(Bytes("41"), TitleWidth::kFull, 0x150)), "82 60") << "a full-width title gets no prefix";
}

TEST(TitleToDevice, HalfWidthByKanaMode) {
  struct ByteCase {
    uint8_t in;
    uint8_t kana;    // kanaMode 1
    uint8_t noKana;  // any other kanaMode
  } cases[] = {
      {0x01, 0x20, 0x20}, {0x1F, 0x20, 0x20}, {0x20, 0x20, 0x20}, {0x5A, 0x5A, 0x5A}, {0x5B, 0x20, 0x20},
      {0x5D, 0x20, 0x20}, {0x5E, 0x20, 0x5E}, {0x5F, 0x5F, 0x5F}, {0x7A, 0x7A, 0x7A}, {0x7B, 0x20, 0x20},
      {0xA5, 0x20, 0x20}, {0xA6, 0xA6, 0x20}, {0xAF, 0xAF, 0x20}, {0xB0, 0x2D, 0x20}, {0xB1, 0xB1, 0x20},
      {0xDF, 0xDF, 0x20}, {0xE0, 0x20, 0x20}, {0xFF, 0x20, 0x20},
  };
  for (const ByteCase& c : cases) {
    EXPECT_EQ(ToDevice({c.in}, TitleWidth::kHalf, 0, 1), std::vector<uint8_t>{c.kana}) << int(c.in);
    EXPECT_EQ(ToDevice({c.in}, TitleWidth::kHalf, 0, 0), std::vector<uint8_t>{c.noKana}) << int(c.in);
    EXPECT_EQ(ToDevice({c.in}, TitleWidth::kHalf, 0, 2), std::vector<uint8_t>{c.noKana}) << int(c.in);
  }
  EXPECT_EQ(HalfWidth("82 60"), "20 60") << "double bytes go byte by byte";
}

TEST(TitleToDevice, LongPlayPrefix) {
  EXPECT_EQ(HalfWidth("B6 D7 B0 5E", 0x150, 1), "4C 50 3A B6 D7 2D 20");
  EXPECT_EQ(HalfWidth("B6 D7 B0 5E", 0x150, 0), "4C 50 3A 20 20 20 5E");
  EXPECT_EQ(HalfWidth("41", 0x140), "4C 50 3A 41");
  EXPECT_EQ(HalfWidth("41", 0x1A0), "4C 50 3A 41");
  EXPECT_EQ(HalfWidth("", 0x1A0), "4C 50 3A");
  EXPECT_EQ(HalfWidth("41", 0x100), "41");
  EXPECT_EQ(HalfWidth("41", 0x151), "41");
  EXPECT_EQ(HalfWidth("41", 0), "41");
  // Where the prefix would not fit within the limit, it is left out.
  EXPECT_EQ(Hex(ToDevice(Bytes("41"), TitleWidth::kHalf, 0x150, 1, 3)), "41");
}

TEST(TitleToDevice, Limits) {
  const std::vector<uint8_t> ascii(2000, 0x41);
  struct LimitCase {
    TitleWidth width;
    uint32_t trackMode;
    int32_t limit;
    size_t bytes;
  } cases[] = {
      {TitleWidth::kFull, 0, 1793, 1792},  // odd limit: 896 characters
      {TitleWidth::kFull, 0, 1786, 1786},  // even limit: 893 characters, the whole limit
      {TitleWidth::kFull, 0, 1787, 1786},     {TitleWidth::kFull, 0x150, 1786, 1786},
      {TitleWidth::kHalf, 0, 1793, 1792},     {TitleWidth::kHalf, 0, 1786, 1785},
      {TitleWidth::kHalf, 0x140, 1786, 1785},  // 1782 bytes after the prefix
      {TitleWidth::kHalf, 0x140, 1793, 1792},
  };
  for (const LimitCase& c : cases) {
    EXPECT_EQ(ToDevice(ascii, c.width, c.trackMode, 1, c.limit).size(), c.bytes)
        << (c.width == TitleWidth::kHalf ? "half-width " : "full-width ") << std::hex << c.trackMode << " " << std::dec
        << c.limit;
  }
  // 900 characters in, full-width: cut at a character boundary.
  EXPECT_EQ(ToDevice(std::vector<uint8_t>(900, 0x41), TitleWidth::kFull).size(), 1792u);
  // A double-byte host character counts once and is written once.
  std::vector<uint8_t> kanji;
  for (int i = 0; i < 1000; ++i) kanji.insert(kanji.end(), {0x88, 0x9F});
  const std::vector<uint8_t> written = ToDevice(kanji, TitleWidth::kFull, 0, 1, 1786);
  EXPECT_EQ(written.size(), 1786u);
  EXPECT_EQ(Hex(written.data() + 1784, 2), "88 9F");
}

// Found by the title codec fuzzer: the bound n < limit - 1 overflowed for the
// most negative limit. A limit below 2 leaves room for the zero alone.
TEST(TitleToDevice, LimitMinusOneOverflowedForTheMostNegativeLimit) {
  for (const int32_t limit : {INT32_MIN, -1, 0, 1}) {
    for (const TitleWidth width : {TitleWidth::kHalf, TitleWidth::kFull}) {
      uint8_t dest[4] = {0xAA, 0xAA, 0xAA, 0xAA};
      ConvertTitleToDevice(dest, "ABC", width, 0x150, 1, limit);
      EXPECT_EQ(Hex(dest, 4), "00 AA AA AA") << limit << (width == TitleWidth::kHalf ? " half-width" : " full-width");
    }
  }
}

TEST(TitleCodec, IsLegalTitleCode) {
  const uint16_t ranges[][2] = {
      {0x8140, 0x81AC}, {0x824F, 0x8258}, {0x8260, 0x8279}, {0x8281, 0x829A}, {0x829F, 0x82F1}, {0x8340, 0x8396},
      {0x889F, 0x9872}, {0x989F, 0xEAA4}, {0x81B8, 0x81BF}, {0x81C8, 0x81CE}, {0x81DA, 0x81E8}, {0x81F0, 0x81F7},
      {0x81FC, 0x81FC}, {0x839F, 0x83B6}, {0x83BF, 0x83D6}, {0x8440, 0x8460}, {0x8470, 0x8491}, {0x849F, 0x84BE},
      {0xF640, 0xF6B9}, {0xF6BF, 0xF6FB}, {0xF740, 0xF765}, {0xF79F, 0xF7EB}, {0xF840, 0xF9EC},
  };
  for (const auto& range : ranges) {
    EXPECT_EQ(IsLegalTitleCode(range[0]), 1) << std::hex << range[0];
    EXPECT_EQ(IsLegalTitleCode(range[1]), 1) << std::hex << range[1];
  }
  const uint16_t illegal[] = {
      0x813F,
      0x81AD,
      0x81B7,
      0x81C0,
      0x81C7,
      0x81CF,
      0x81D9,
      0x81E9,
      0x81EF,
      0x81F8,
      0x81FB,
      0x81FD,
      0x824E,
      0x8259,
      0x825F,
      0x827A,
      0x8280,
      0x829B,
      0x829E,
      0x82F2,
      0x833F,
      0x8397,
      0x839E,
      0x83B7,
      0x83BE,
      0x83D7,
      0x843F,
      0x8461,
      0x846F,
      0x8492,
      0x849E,
      0x84BF,
      0x889E,
      0x9873,
      0x989E,
      0xEAA5,
      0xF63F,
      0xF6BA,
      0xF6BE,
      0xF6FC,
      0xF73F,
      0xF766,
      0xF79E,
      0xF7EC,
      0xF83F,
      0xF9ED,
      // inside a range by value, but with a trail byte that is none
      0x907F,
      0x90FD,
      0x9030,
      0xF87F,
      // lead bytes that are none
      0x8040,
      0xA040,
      0xF040,
      0xFA40,
  };
  for (uint16_t code : illegal) EXPECT_EQ(IsLegalTitleCode(code), 0) << std::hex << code;
}

// A storable code is one the full-width conversion keeps as a character:
// every other double-byte code becomes the ideographic space.
TEST(TitleCodec, IsStorableTitleCodeIsWhatAFullWidthTitleKeeps) {
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const auto code = static_cast<uint16_t>(lead << 8 | trail);
      if (code == 0x8140) continue;  // the space itself
      const std::vector<uint8_t> device =
          ToDevice({static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)}, TitleWidth::kFull);
      const bool space = device == std::vector<uint8_t>{0x81, 0x40};
      EXPECT_EQ(IsStorableTitleCode(code), !space) << std::hex << code;
    }
  }
  EXPECT_TRUE(IsStorableTitleCode(0x8740));   // circled 1
  EXPECT_TRUE(IsStorableTitleCode(0x8789));   // the last circled ideograph
  EXPECT_FALSE(IsStorableTitleCode(0x875E));  // past Roman X
  EXPECT_FALSE(IsStorableTitleCode(0x8790));
}

// The limits a caller may derive what a title holds from.
TEST(TitleCodec, TitleBytesMaxIsWhatAWriteOfTheLongestTitleKeeps) {
  for (const TitleWidth width : {TitleWidth::kHalf, TitleWidth::kFull}) {
    for (const int32_t limit : {kDiscTitleLimit, kTrackTitleLimit}) {
      const std::vector<uint8_t> longest =
          ToDevice(std::vector<uint8_t>(4000, 0x41), width, width == TitleWidth::kHalf ? 0x140 : 0, 1, limit);
      EXPECT_EQ(longest.size(), TitleBytesMax(width, limit)) << limit;
    }
  }
  static_assert(TitleBytesMax(TitleWidth::kHalf, kDiscTitleLimit) == 1792);
  static_assert(TitleBytesMax(TitleWidth::kFull, kTrackTitleLimit) == 1786);
}

TEST(TitleCodec, CountSingleByteChars) {
  const struct {
    const char* hex;
    uint32_t count;
  } cases[] = {
      {"41 42 B1 82 A0", 3}, {"", 0},      {"81 40 41", 1}, {"9F FC E0 40 FC 80", 0},
      {"E0 7E", 0},          {"FD 40", 2}, {"A0 40", 2},    {"80 40", 2},
      {"81 7F", 2},          {"81 3F", 2}, {"81 FD", 2},    {"81", 1},
      {"41 81", 2},          {"B6 DE", 2},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = Bytes(c.hex);
    bytes.push_back(0);
    EXPECT_EQ(CountSingleByteChars(reinterpret_cast<const char*>(bytes.data())), c.count) << c.hex;
  }
}

}  // namespace
}  // namespace dervo::test
