// SPDX-License-Identifier: MIT
// What dervo prints: text from outside, widths of Japanese text, tables, the
// bar of the disc's use, byte counts, and the disc listing built from a
// made-up disc.
#include <gtest/gtest.h>

#include "cli/disc_listing.h"
#include "cli/text_layout.h"
#include "tests/app/made_up_disc.h"

namespace dervo::cli {
namespace {

using app::MadeUpDisc;
using app::SpaceOf;

TEST(Output, WidthsAndCells) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("カセット"), 8u);
  EXPECT_EQ(DisplayWidth("ｶｾｯﾄ"), 4u);  // half-width katakana take one column
  EXPECT_EQ(DisplayWidth("ＡＢ"), 4u);
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);  // a combining accent takes none
  EXPECT_EQ(FitCell("ab", 4), "ab  ");
  EXPECT_EQ(FitCell("42", 4, true), "  42");
  EXPECT_EQ(FitCell("abcdef", 4), "abc…");
  EXPECT_EQ(FitCell("カセット", 5), "カセ…");
  EXPECT_EQ(FitCell("カセット", 6), "カセ… ");  // never half a wide character
}

TEST(Output, ControlCharactersFromOutsideShowAsEscapes) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Road Trip", "Road Trip"},
      {"カセット ｶｾｯﾄ ①Ⅹ ～ é \xF0\x9F\x98\x80", "カセット ｶｾｯﾄ ①Ⅹ ～ é \xF0\x9F\x98\x80"},  // kept as they are
      {"a\\b \\x1B", "a\\b \\x1B"},                // a backslash stays a backslash
      {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},  // retitling the window
      {"\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},        // clearing the screen
      {"ok\rforged\nline\t", "ok\\rforged\\nline\\t"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      {"\xC2\x9B"
       "31m \xC2\x85",
       "\\u009B31m \\u0085"},  // C1: CSI, NEL
      {"abc\xE2\x80\xAE"
       "fed \xE2\x81\xA6x\xE2\x81\xA9",
       "abc\\u202Efed \\u2066x\\u2069"},  // bidi
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},
      {"one\xE2\x80\xA8two\xE2\x80\xA9", "one\\u2028two\\u2029"},  // line and paragraph separators
      {"\x9B\xFF\xC3", "\\x9B\\xFF\\xC3"},                         // no UTF-8: shown byte by byte
      {"\xE2\x80\x8D\xC2\xAD", "\xE2\x80\x8D\xC2\xAD"},            // joiner and soft hyphen are text
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.text;
  EXPECT_EQ(VisibleText(std::string("a\0b", 3)), "a\\x00b");
}

TEST(Output, TableColumnsLineUpWithWideText) {
  const std::string table = FormatTable({{"#", Align::kRight}, {"Title"}, {"Bytes", Align::kRight}},
                                        {{"1", "カセット", "7490808"}, {"12", "Mix", "5"}});
  EXPECT_EQ(table,
            " #  Title       Bytes\n"
            " 1  カセット  7490808\n"
            "12  Mix             5\n");
}

TEST(Output, TableNarrowsItsCuttableColumnsToFitTheLine) {
  const std::vector<Column> columns = {
      {"#", Align::kRight}, {"Title", Align::kLeft, true}, {"Full", Align::kLeft, true}};
  const std::vector<std::vector<std::string>> rows = {{"1", "A very long title", "Short"}};
  EXPECT_EQ(FormatTable(columns, rows, 0), "#  Title              Full\n1  A very long title  Short\n");
  EXPECT_EQ(FormatTable(columns, rows, 20), "#  Title       Full\n1  A very lo…  Short\n");
  EXPECT_EQ(FormatTable(columns, rows, 5), "#  Title  Full\n1  A ve…  Sho…\n");  // no narrower than the headings
}

TEST(Output, AmbiguousWidthIsCountedAsTheTerminalCountsIt) {
  struct Case {
    const char* text;
    size_t narrow, wide;
  } cases[] = {
      {"★⑩Ⅱ", 3, 6},          // code page 932's double-byte symbols: wide on an East Asian terminal
      {"♪αЖ─", 4, 8},         // a note, Greek, Cyrillic, box drawing
      {"ｶｾｯﾄ", 4, 4},         // half-width katakana stay narrow
      {"ＡＢカ", 6, 6},       // wide everywhere
      {"caf\xC3\xA9", 4, 4},  // é has no double-byte form
      {"\xF0\x9F\x98\x80", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text, false), c.narrow) << c.text;
    EXPECT_EQ(DisplayWidth(c.text, true), c.wide) << c.text;
  }
  EXPECT_EQ(FitCell("★★★", 4, false, true), "★… ");
  EXPECT_EQ(FitCell("★★★", 4, false, false), "★★★ ");
}

TEST(Output, TheTrackTableFitsTheTerminalAndIsWholeInAPipe) {
  app::DiscReport disc = MadeUpDisc();
  const std::string longTitle = "A Title Long Enough To Be Cut At Twenty-Nine Characters And More";
  disc.tracks[0].title = longTitle;
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  };
  // Into a pipe, or on a wide terminal: every column, the title whole.
  for (const std::string& listing : {RenderDisc(disc, false, 40), RenderDisc(disc, true, 200)}) {
    EXPECT_NE(listing.find("1  " + longTitle + "  モーニング"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Bytes  Attr"), std::string::npos) << listing;
  }
  // On narrow terminals the columns of least use go first, and no line is longer.
  struct Case {
    size_t columns;
    const char* heading;
  } cases[] = {
      {100, "#  Title                                    Full-width title  Codec  kbit/s    Length    Bytes  Attr"},
      {60, "#  Title           Full-width title  Codec  kbit/s    Length"},
      {40, "#  Title                          Length"},
      {20, "#  Title"},
  };
  for (const Case& c : cases) {
    const std::string listing = RenderDisc(disc, true, c.columns);
    const size_t table = listing.find("\n#") + 1;
    size_t longest = 0;
    for (const std::string& line : lines(listing.substr(table, listing.find(" tracks, ") - table))) {
      longest = std::max(longest, DisplayWidth(line));
    }
    EXPECT_LE(longest, c.columns) << listing;
    EXPECT_NE(listing.find(std::string("\n") + c.heading + "\n"), std::string::npos) << c.columns << "\n" << listing;
  }
}

TEST(Output, UsageBarIsInProportionAndExactlyAsWide) {
  EXPECT_EQ(UsageBar({50, 25}, 25, 8), "[████▓▓░░]");
  EXPECT_EQ(UsageBar({}, 100, 4), "[░░░░]");
  EXPECT_EQ(UsageBar({}, 0, 3), "[░░░]");
  EXPECT_EQ(UsageBar({1, 1000000}, 0, 5), "[█▓▓▓▓]");  // a short track still shows
  EXPECT_EQ(UsageBar({10, 10, 10}, 70, 10), "[█▓█░░░░░░░]");
  EXPECT_EQ(UsageBar({30, 30, 30}, 10, 10), "[███▓▓▓███░]");
}

TEST(Output, Bytes) {
  EXPECT_EQ(FormatBytes(1), "1 byte");
  EXPECT_EQ(FormatBytes(1023), "1023 bytes");
  EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
  EXPECT_EQ(FormatBytes(23456789), "22.4 MiB");
  const uint8_t frame[] = {0x01, 0x18, 0xAB};
  EXPECT_EQ(HexBytes(frame, 3), "01 18 AB");
  EXPECT_EQ(HexBytes(frame, 0), "");
}

TEST(Output, DiscListing) {
  const std::string listing = RenderDisc(MadeUpDisc(), false, 80);
  EXPECT_EQ(listing,
            "Title      Road Trip\n"
            "Full-width ロードトリップ\n"
            "Format     VX1, stereo, 292 kbit/s\n"
            "Free       9:59.992, 20.9 MiB (21911896 bytes)\n"
            "Disc space 0:00.000, 0 bytes\n"
            "Protected  no\n"
            "\n"
            "#  Title    Full-width title  Codec  kbit/s    Length    Bytes  Attr\n"
            "1  Morning  モーニング        VX1       292  3:25.116  7490808     0\n"
            "2                             VX3        66  0:01.000  1872702     1\n"
            "2 tracks, 3:26.116\n");
  // On a terminal 40 columns wide: the bar and its legend fill the line.
  const std::string onTerminal = RenderDisc(MadeUpDisc(), true, 40);
  EXPECT_NE(onTerminal.find("\n[███████▓░░░░░░░░░░░░░░░░░░░░]  70% free\n"), std::string::npos) << onTerminal;
  app::DiscReport large = MadeUpDisc();
  large.freeSpace = SpaceOf(108354048, 424);  // a share of free space well past 2^32 / 100 bytes
  large.tracks[0].bytes = 66499842;
  EXPECT_NE(RenderDisc(large, true, 40).find("]  61% free\n"), std::string::npos) << RenderDisc(large, true, 40);
}

}  // namespace
}  // namespace dervo::cli
