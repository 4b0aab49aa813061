// SPDX-License-Identifier: MIT
// Titles between UTF-8 and code page 932, and the check that the recorder can hold
// a title as given before anything is written.
#include "app/title_text.h"

#include <gtest/gtest.h>

#include "app/disc_titles.h"

namespace dervo::app {
namespace {

const TitleRules kHalf{TitleWidth::kHalf, false, kDiscTitleBytes};
const TitleRules kHalfKana{TitleWidth::kHalf, true, kDiscTitleBytes};
const TitleRules kFull{TitleWidth::kFull, false, kDiscTitleBytes};

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(TitleText, EncodesWhatEachWidthHolds) {
  struct Case {
    const char* utf8;
    TitleRules rules;
    const char* hex;
  } cases[] = {
      {"Road Trip 2", kHalf, "52 6F 61 64 20 54 72 69 70 20 32"},
      {"a^_`z", kHalf, "61 5E 5F 60 7A"},
      {"", kHalf, ""},
      {"ｶｾｯﾄ", kHalfKana, "B6 BE AF C4"},
      {"ｰ", kHalfKana, "B0"},  // stored as a hyphen by the recorder, which is what the mark means
      {"カセット", kFull, "83 4A 83 5A 83 62 83 67"},
      {"ABC 1", kFull, "41 42 43 20 31"},  // the library widens single bytes itself
      {"ｶﾞｲﾄﾞ", kFull, "B6 DE B2 C4 DE"},
      {"①Ⅹ㊨", kFull, "87 40 87 5D 87 89"},
      {"漢字～", kFull, "8A BF 8E 9A 81 60"},
      {"~{}[]|\\", kFull, "81 60 7B 7D 5B 5D 7C 81 5F"},  // "～" and "＼": the library would give "￣" and "￥"
  };
  for (const auto& c : cases) {
    const EncodedTitle encoded = EncodeTitle(c.utf8, c.rules);
    EXPECT_EQ(encoded.problem, "") << c.utf8;
    EXPECT_EQ(Hex(encoded.host), c.hex) << c.utf8;
  }
}

TEST(TitleText, TakesTitlesInTheirComposedForm) {
  // Decomposed text, as some systems and taggers write it, is composed before
  // it is checked: "か" + U+3099 is "が", "e" + U+0301 is "é".
  struct Case {
    const char* utf8;
    TitleRules rules;
    const char* hex;      // the code page 932 sent, when it can be
    const char* problem;  // a part of the sentence, "" when it can be
  } cases[] = {
      {"\xE3\x81\x8B\xE3\x82\x99", kFull, "82 AA", ""},                                // が
      {"\xE3\x83\x8F\xE3\x82\x9A\xE3\x83\xAA", kFull, "83 70 83 8A", ""},              // パリ
      {"Cafe\xCC\x81", kHalf, "", "\"\xC3\xA9\" (U+00E9) has no code page 932 form"},  // Café
      {"\xE3\x81\x8B\xE3\x82\x99", kHalf, "", "\"\xE3\x81\x8C\" is a full-width character"},
  };
  for (const auto& c : cases) {
    const EncodedTitle encoded = EncodeTitle(c.utf8, c.rules);
    EXPECT_NE(encoded.problem.find(c.problem), std::string::npos) << c.utf8 << ": " << encoded.problem;
    EXPECT_EQ(Hex(encoded.host), c.hex) << c.utf8;
  }
  const PlacedTitle placed = PlaceTitle("\xE3\x81\x8B\xE3\x82\x99", kHalfTrackTitleBytes, kFullTrackTitleBytes);
  EXPECT_EQ(placed.rules.width, TitleWidth::kFull);
  EXPECT_EQ(Hex(placed.encoded.host), "82 AA");
  EXPECT_EQ(ComposedTitle("\xFF\xFE"), "\xFF\xFE");  // no UTF-8: left for EncodeTitle to refuse
}

TEST(TitleText, KeepsWhatWasTypedWhereTheCodePageAllows) {
  // Bound for the full-width title, "~" and the backslash become the
  // full-width forms that look as typed (the library's own conversion would
  // store the overline and the yen sign); the half-width title turns both into
  // spaces, so it refuses them. An apostrophe becomes the nearest form the
  // code page has, the right single quotation mark.
  struct Case {
    const char* utf8;
    TitleRules rules;
    const char* stored;  // as the recorder gives it back; "" when it is refused
  } cases[] = {
      {"a~b", kFull, "ａ～ｂ"},   {"C:\\", kFull, "Ｃ：＼"},     {"Rock 'n' Roll", kFull, "Ｒｏｃｋ　’ｎ’　Ｒｏｌｌ"},
      {"a~b", kHalf, ""},         {"C:\\", kHalf, ""},           {"Rock 'n' Roll", kHalf, "Rock 'n' Roll"},
      {"ｶﾞｲﾄﾞ", kFull, "ガイド"}, {"ｶﾞｲﾄﾞ", kHalfKana, "ｶﾞｲﾄﾞ"}, {"～＼", kFull, "～＼"},
  };
  for (const auto& c : cases) {
    const EncodedTitle encoded = EncodeTitle(c.utf8, c.rules);
    EXPECT_EQ(encoded.problem.empty(), *c.stored != '\0') << c.utf8 << ": " << encoded.problem;
    if (encoded.problem.empty()) {
      EXPECT_EQ(StoredTitle(encoded.host, c.rules), c.stored) << c.utf8;
    }
  }
}

TEST(TitleText, ShowsAFullWidthTitleAsTheRecorderDoes) {
  struct Case {
    const char* read;  // as the library gives it
    const char* shown;
  } cases[] = {
      {"ﾓーﾆﾝｸﾞ・ﾗｲﾄ", "モーニング・ライト"},
      {"ﾓｰﾆﾝｸﾞ", "モーニング"},
      {"ｳﾞｧｲｵﾘﾝ ﾊﾟｰﾄ", "ヴァイオリン　パート"},
      {"Mix 2", "Ｍｉｘ　２"},
      {"a~b\\", "ａ～ｂ＼"},
      {"｢ｱ｣", "「ア」"},
      {"ﾅﾞ", "ナ゛"},  // no voiced form: the mark stands alone
      {"夏の思い出①", "夏の思い出①"},
      {"カ\x7Fセ", "カ\x7Fセ"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FullWidthForm(c.read), c.shown) << c.read;
}

TEST(TitleText, ComparesTitlesAsTextWhateverTheirWidth) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Mix 2", "Ｍｉｘ　２", true},
      {"ﾓｰﾆﾝｸﾞ", "モーニング", true},
      {"ｻｸﾗ ｻｸﾗ", "サクラ　サクラ", true},
      {"Rock 'n' Roll", "Ｒｏｃｋ　’ｎ’　Ｒｏｌｌ", true},
      {"\xE3\x81\x8B\xE3\x82\x99", "が", true},
      {"", "", true},
      {"ﾓ-ﾆﾝｸﾞ", "モーニング", false},
      {"Morning", "モーニング", false},
      {"Mix 2", "Mix 3", false},
      {"", "Mix", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameTitleText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(TitleText, SaysWhyATitleCannotBeStored) {
  struct Case {
    std::string_view utf8;
    TitleRules rules;
    const char* problem;  // a part of the sentence
  } cases[] = {
      {"caf\xC3\xA9", kHalf, "\"\xC3\xA9\" (U+00E9) has no code page 932 form"},
      {"\xF0\x9F\x98\x80", kFull, "(U+1F600) has no code page 932 form"},
      {"\xE2\x82\xAC", kFull, "(U+20AC) has no code page 932 form"},
      {"\xFF\xFE", kHalf, "not valid UTF-8"},
      {"\xC0\xAF", kHalf, "not valid UTF-8"},  // overlong "/"
      {"カ", kHalf, "\"カ\" is a full-width character"},
      {"ｶ", kHalf, "add --kana"},
      {"a^b", kHalfKana, "with --kana the half-width title cannot hold \"^\""},
      {"a[b", kHalf, "cannot hold \"[\""},
      {"~", kHalf, "cannot hold \"~\""},
      {"｢", kHalf, "cannot hold \"｢\""},
      {"a\tb", kHalf, "the control character U+0009"},
      {std::string_view("a\0b", 3), kFull, "a title cannot hold the control character U+0000"},
      {"a\x7F", kFull, "the control character U+007F"},
      {"㈱", kFull, "the full-width title cannot hold \"㈱\""},  // NEC row 13, not one of the recorder's symbols
      {"髙", kFull, "the full-width title cannot hold \"髙\""},  // IBM extension
      {"ﾅﾞ", kFull, "cannot hold \"ﾅﾞ\""},                       // no voiced form: the recorder writes a space
  };
  for (const auto& c : cases) {
    const EncodedTitle encoded = EncodeTitle(c.utf8, c.rules);
    EXPECT_NE(encoded.problem.find(c.problem), std::string::npos) << c.utf8 << ": " << encoded.problem;
    EXPECT_EQ(encoded.host, "") << c.utf8;
  }
}

// Every kana the recorder's table gives no voiced form (ﾅ to ﾉ) would become
// a space with the voicing mark behind it: refused in a full-width title, alone
// or in a title, and each without the mark is stored.
TEST(TitleText, RefusesTheVoicingMarkAfterEveryKanaWithoutAVoicedForm) {
  for (char32_t kana = 0xFF85; kana <= 0xFF89; ++kana) {
    const std::string alone = {'\xEF', '\xBE', static_cast<char>(0x80 + (kana - 0xFF80))};
    const std::string voiced = alone + "\xEF\xBE\x9E";  // U+FF9E
    SCOPED_TRACE(alone);
    EXPECT_EQ(EncodeTitle(alone, kFull).problem, "");
    for (const std::string& title : {voiced, "ｶﾞ" + voiced + " 2"}) {
      const EncodedTitle encoded = EncodeTitle(title, kFull);
      EXPECT_NE(encoded.problem.find("cannot hold \"" + voiced + "\""), std::string::npos) << encoded.problem;
      EXPECT_EQ(encoded.character, voiced);
    }
  }
}

TEST(TitleText, RefusesTitlesLongerThanTheRecorderKeeps) {
  const TitleRules halfTrack{TitleWidth::kHalf, false, kHalfTrackTitleBytes};
  const TitleRules fullTrack{TitleWidth::kFull, false, kFullTrackTitleBytes};
  EXPECT_EQ(EncodeTitle(std::string(1782, 'a'), halfTrack).problem, "");
  EXPECT_NE(EncodeTitle(std::string(1783, 'a'), halfTrack).problem.find("at most 1782 characters"), std::string::npos);
  EXPECT_EQ(EncodeTitle(std::string(893, 'a'), fullTrack).problem, "");
  EXPECT_NE(EncodeTitle(std::string(894, 'a'), fullTrack).problem.find("at most 893 characters"), std::string::npos);
  std::string kana;
  for (int i = 0; i < 896; ++i) kana += "ｶﾞ";  // a voiced pair is one full-width character
  EXPECT_EQ(EncodeTitle(kana, kFull).problem, "");
  EXPECT_NE(EncodeTitle(kana + "a", kFull).problem.find("at most 896"), std::string::npos);
}

// A width the caller names is checked against that title's own limit, as
// `rename --half` / `--full` and the page's rename with a width ask.
TEST(TitleText, ANamedWidthIsCheckedAgainstItsOwnLimit) {
  std::string fullAtLimit, fullPastLimit;
  for (size_t i = 0; i < kFullTrackTitleBytes / 2; ++i) fullAtLimit += "カ";
  fullPastLimit = fullAtLimit + "カ";
  struct Case {
    std::string title;
    TitleWidth width;
    bool refused;
  } cases[] = {
      {std::string(kHalfTrackTitleBytes, 'a'), TitleWidth::kHalf, false},
      {std::string(kHalfTrackTitleBytes + 1, 'a'), TitleWidth::kHalf, true},
      {fullAtLimit, TitleWidth::kFull, false},
      {fullPastLimit, TitleWidth::kFull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(WidthAdjective(c.width)) + " " + std::to_string(c.title.size()) + " bytes");
    const TitleCheck check = CheckTrackTitle(3, c.title, TitleChange{c.width, false});
    EXPECT_EQ(check.problem.find("too long") != std::string::npos, c.refused) << check.problem;
    EXPECT_EQ(check.width, c.width);
  }
}

TEST(TitleText, PlacesATitleWhereTheRecorderHoldsItAsTyped) {
  struct Case {
    const char* utf8;
    TitleWidth width;
    bool kana;
    const char* problem;  // a part of the sentence, "" when it is placed
  } cases[] = {
      {"Road Trip 2", TitleWidth::kHalf, false, ""},
      {"", TitleWidth::kHalf, false, ""},
      {"ｶｾｯﾄ ﾃﾞｯｷ", TitleWidth::kHalf, true, ""},
      {"テスト Song", TitleWidth::kFull, false, ""},
      {"ｶｾｯﾄ ﾃｰﾌﾟ", TitleWidth::kFull, false, ""},  // kanaMode would store the prolonged sound mark as "-"
      {"ｶｾｯﾄ^2", TitleWidth::kFull, false, ""},     // kanaMode would store the caret as a space
      {"a[b]", TitleWidth::kFull, false, ""},
      {"夏の思い出①", TitleWidth::kFull, false, ""},
      {"Caf\xC3\xA9", TitleWidth::kFull, false, "(U+00E9) has no code page 932 form"},
      {"カ㈱", TitleWidth::kFull, false, "the full-width title cannot hold \"㈱\""},
  };
  for (const auto& c : cases) {
    const PlacedTitle placed = PlaceTitle(c.utf8, kHalfTrackTitleBytes, kFullTrackTitleBytes);
    EXPECT_NE(placed.encoded.problem.find(c.problem), std::string::npos) << c.utf8 << ": " << placed.encoded.problem;
    if (*c.problem != '\0') continue;
    EXPECT_EQ(placed.rules.width, c.width) << c.utf8;
    EXPECT_EQ(placed.rules.kana, c.kana) << c.utf8;
    EXPECT_EQ(placed.rules.maxBytes, c.width == TitleWidth::kFull ? kFullTrackTitleBytes : kHalfTrackTitleBytes);
    EXPECT_EQ(placed.encoded.host, EncodeTitle(c.utf8, placed.rules).host) << c.utf8;
  }
}

TEST(TitleText, APlacedTitleTooLongSaysTheHalfWidthLimit) {
  // Too long for the half-width title is too long for the full-width one:
  // the limit that matters is the one of the title the text was headed for.
  for (const std::string& text : {std::string(1783, 'a'), [] {
                                    std::string kana;
                                    for (int i = 0; i < 1783; ++i) kana += "ｶ";
                                    return kana;
                                  }()}) {
    const PlacedTitle placed = PlaceTitle(text, kHalfTrackTitleBytes, kFullTrackTitleBytes);
    EXPECT_NE(placed.encoded.problem.find("at most 1782 characters"), std::string::npos) << placed.encoded.problem;
  }
  EXPECT_NE(PlaceTitle(std::string(894, 'a') + "カ", kHalfTrackTitleBytes, kFullTrackTitleBytes)
                .encoded.problem.find("at most 893 characters"),
            std::string::npos);
}

TEST(TitleText, DecodesHostTextAndMarksWhatIsNoCodePage932) {
  EXPECT_EQ(HostToUtf8("Road Trip"), "Road Trip");
  EXPECT_EQ(HostToUtf8("\x83\x4A\x83\x5A\x83\x62\x83\x67"), "カセット");
  EXPECT_EQ(HostToUtf8("\xB6\xBE\xAF\xC4"), "ｶｾｯﾄ");
  EXPECT_EQ(HostToUtf8("\x82\x60\x82\x61"), "ＡＢ");
  EXPECT_EQ(HostToUtf8("a\x80"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(HostToUtf8("a\x81"), "a\xEF\xBF\xBD");       // a lead byte cut off at the end
  EXPECT_EQ(HostToUtf8("\x81\x20x"), "\xEF\xBF\xBD x");  // a lead byte without a trail keeps the next byte
  EXPECT_EQ(HostToUtf8(""), "");
}

TEST(TitleText, RoundTripsKanaAndKanji) {
  for (const char* utf8 : {"ロードトリップ", "夏の思い出", "ｶｾｯﾄ ﾃｰﾌﾟ", "Ｍｉｘ①"}) {
    const TitleRules rules = std::string(utf8).find("ｶ") == 0 ? kHalfKana : kFull;
    const EncodedTitle encoded = EncodeTitle(utf8, rules);
    ASSERT_EQ(encoded.problem, "") << utf8;
    EXPECT_EQ(HostToUtf8(encoded.host), utf8);
  }
}

}  // namespace
}  // namespace dervo::app
