// Sources read into tracks and fields, templates, and what a title reads back
// as: the parts of the import that need no recorder.
#include <gtest/gtest.h>

#include "app/title_import/plan.h"
#include "app/title_import/source.h"

namespace dervo::app::title_import {
namespace {

// "track:field=value|field=value;track:..." for a source's tracks, the disc
// first as track 0 when the source gives its title.
std::string Tracks(const TitleSource& source) {
  std::vector<SourceEntry> entries;
  if (source.disc) entries.push_back(*source.disc);
  entries.insert(entries.end(), source.tracks.begin(), source.tracks.end());
  std::string out;
  for (const SourceEntry& entry : entries) {
    if (!out.empty()) out += ";";
    out += std::to_string(entry.track) + ":";
    bool first = true;
    for (const auto& [field, value] : entry.fields) {
      out += (first ? "" : "|") + field + "=" + value;
      first = false;
    }
  }
  return out;
}

TEST(TitleImport, ReadsTextAndSpreadsheets) {
  struct Case {
    SourceFormat format;
    const char* text;
    const char* tracks;
  } cases[] = {
      {SourceFormat::kText, "# comment\n\nA\n\nB\r\n\n", "1:title=A;2:title=;3:title=B"},
      {SourceFormat::kText, "\xEF\xBB\xBF# notes\nA\n#1 Hit\n", "1:title=A;2:title=#1 Hit"},  // only leading comments
      {SourceFormat::kText, "a\tＡ\n", "1:full=Ａ|half=a"},
      // The export's form: the disc line, and a tab on every track's line, so that an untitled track, one whose
      // title starts with "#" and a last untitled one are tracks still.
      {SourceFormat::kText, "# disc: D\tＤ\n\tＡ\n#x\t\n\t\n",
       "0:full=Ｄ|half=D;1:full=Ａ|half=;2:full=|half=#x;3:full=|half="},
      {SourceFormat::kText, "# notes\n# disc: D\n# disc: E\tx\n", "0:title=D;1:full=x|half=# disc: E"},
      {SourceFormat::kCsv, "track,title\n2,B\n1,A\n", "1:title=A;2:title=B"},
      {SourceFormat::kCsv, "\xEF\xBB\xBFNo.;Title;Artist\r\n1;\"x;\"\"y\"\"\";Z\r\n",
       "1:artist=Z|performer=Z|title=x;\"y\""},
      {SourceFormat::kCsv, "title\tcomposer\n\"two\nlines\"\tC\n", "1:composer=C|title=two\nlines"},
      {SourceFormat::kCsv, "title\nA\n\n,\nB\n", "1:title=A;2:title=B"},  // empty rows, as spreadsheets add them
      // The export's CUE sheet: REM lines carry the full-width titles, and the half-width one where TITLE is not it.
      {SourceFormat::kCue,
       "TITLE \"D\"\nREM FULL_WIDTH_TITLE \"Ｄ\"\nFILE \"disc.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n    TITLE \"A\"\n    REM FULL_WIDTH_TITLE \"Ａ \\\"q\\\"\"\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    TITLE \"Ｂ\"\n    REM HALF_WIDTH_TITLE \"\"\r\n    REM FULL_WIDTH_TITLE Ｂ\n"
       "    INDEX 01 00:01:00\n"
       "  TRACK 03 AUDIO\n    TITLE \"C\"\n    INDEX 01 00:02:00",
       "0:full=Ｄ|half=D;1:full=Ａ \"q\"|half=A;2:full=Ｂ|half=;3:title=C"},
      {SourceFormat::kJson, R"({"tracks": [{"number": 2, "title": "B"}, {"number": 1, "fullWidthTitle": "Ａ"}]})",
       "1:full=Ａ;2:half=B"},
  };
  for (const Case& c : cases) {
    const TitleSource source = ParseSource(c.text, c.format);
    EXPECT_TRUE(source.problems.empty()) << c.text << ": "
                                         << (source.problems.empty() ? "" : source.problems.front().why);
    EXPECT_EQ(Tracks(source), c.tracks) << c.text;
  }
}

TEST(TitleImport, ATemplateFormsTheTitleFromTheFields) {
  const std::map<std::string, std::string> fields = {{"title", "Song"}, {"performer", "Band"}};
  std::string missing;
  EXPECT_EQ(FormTitle("{performer} - {title}", fields, missing), "Band - Song");
  EXPECT_EQ(FormTitle("{{{title}}}", fields, missing), "{Song}");
  EXPECT_EQ(missing, "");
  EXPECT_EQ(FormTitle("{title} ({album})", fields, missing), "");
  EXPECT_EQ(missing, "album");
  FormTitle("{title", fields, missing);
  EXPECT_EQ(missing, "title");
}

TEST(TitleImport, APlanWritesOnlyWhatReadsBackOtherwise) {
  DiscTitles disc;
  disc.disc = {"Disc", ""};
  disc.tracks = {{"Same", "ﾓｰﾄﾞ"}, {"Old", ""}};
  TitleSource source = ParseSource("Same\tモード\nNew\tBest 2\n", SourceFormat::kText);
  const Plan plan = MakePlan(source, disc, {});
  ASSERT_TRUE(plan.problems.empty());
  ASSERT_EQ(plan.titles.size(), 4u);
  EXPECT_FALSE(plan.titles[0].Changes());  // the same text
  EXPECT_FALSE(plan.titles[1].Changes());  // the recorder's own kana codes read back as half-width kana
  EXPECT_TRUE(plan.titles[2].Changes());
  EXPECT_EQ(plan.titles[3].stored, "Ｂｅｓｔ　２");  // what the full-width title keeps
  EXPECT_EQ(plan.Changes(), 2u);
}

}  // namespace
}  // namespace dervo::app::title_import
