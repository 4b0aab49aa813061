// SPDX-License-Identifier: MIT
// Sources read into tracks and fields, templates, and what a title reads back
// as: the parts of the import that need no recorder.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/isolated.h"
#include "app/title_import/parsers.h"
#include "app/title_import/plan.h"
#include "app/title_import/source.h"
#include "app/title_text.h"
#include "made_up_audio.h"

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

// "where: why" of every problem, one a line.
std::string Problems(const TitleSource& source) {
  std::string out;
  for (const Problem& problem : source.problems) out += problem.where + ": " + problem.why + "\n";
  return out;
}

TEST(TitleImportHostile, AJsonNumberOutOfRangeIsAProblemWithItsPlace) {
  struct Case {
    const char* text;
    const char* problem;
  } cases[] = {
      {"{\"tracks\": [{\"number\": 1, \"title\": \"A\", \"lengthMs\": 1e400}]}",
       "line 1: the number 1e400 is out of range\n"},
      {"{\n\"title\": \"D\",\n\"x\": [-2.5e999]\n}", "line 3: the number -2.5e999 is out of range\n"},
      {"{\n\"tracks\": [\n{\"number\": 1 \"title\": \"A\"}]}", "line 3: the text is not JSON\n"},
  };
  for (const Case& c : cases) {
    TitleSource source;
    ASSERT_NO_THROW(source = ParseSource(c.text, SourceFormat::kJson)) << c.text;
    EXPECT_EQ(Problems(source), c.problem) << c.text;
    EXPECT_TRUE(source.tracks.empty()) << c.text;
  }
}

TEST(TitleImportHostile, ATemplateStopsOnceNoTitleCouldHoldIt) {
  // 10,000 names of a 4 KB field formed 40 MB before.
  std::string manyNames;
  for (int i = 0; i < 10000; ++i) manyNames += "{title}";
  const std::map<std::string, std::string> fields = {{"title", std::string(4000, 'x')}};
  std::string missing;
  const std::string formed = FormTitle(manyNames, fields, missing);
  EXPECT_EQ(missing, "");
  EXPECT_GT(formed.size(), kDiscTitleBytes * 3);
  EXPECT_LE(formed.size(), kFormedTitleBytesMax + 4);
  // Cut at a character: "…" is three bytes.
  const std::string cut = FormTitle(manyNames, {{"title", "…"}}, missing);
  EXPECT_EQ(cut.size() % 3, 0u);
  EXPECT_GT(cut.size(), kFormedTitleBytesMax);
  // A field missing after the bound is still missing.
  EXPECT_EQ(FormTitle(std::string(kFormedTitleBytesMax + 10, 'x') + "{album}", fields, missing), "");
  EXPECT_EQ(missing, "album");

  // In a plan it is the title a rename of it would be: too long.
  DiscTitles disc;
  disc.tracks = {{"Old", ""}};
  const TitleSource source = ParseSource("Song\n", SourceFormat::kText);
  PlanOptions options;
  options.titleTemplate = manyNames;
  const Plan plan = MakePlan(source, disc, options);
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_EQ(plan.problems[0].where, "line 1");
  EXPECT_NE(plan.problems[0].why.find("the title is too long"), std::string::npos) << plan.problems[0].why;
  EXPECT_TRUE(plan.titles.empty());
}

TEST(TitleImportHostile, TheFieldATemplateMissesIsNamedInUtf8) {
  // A template from the command line may be any bytes; the message of it is UTF-8.
  std::string missing;
  EXPECT_EQ(FormTitle("{\xD7x} {title}", {{"title", "A"}}, missing), "");
  EXPECT_EQ(missing, "\xEF\xBF\xBDx");
}

TEST(TitleImportHostile, ASpreadsheetReadsWhole) {
  // 80,000 blank lines before the header row.
  const TitleSource blank = ParseSource(std::string(80000, '\n') + "track,title\n1,A\n", SourceFormat::kCsv);
  EXPECT_EQ(Problems(blank), "");
  ASSERT_EQ(blank.tracks.size(), 1u);
  EXPECT_EQ(blank.tracks[0].where, "line 80002");
  EXPECT_EQ(Tracks(blank), "1:title=A");

  // A header of 100,000 columns, the title last; then every column named twice.
  std::string header, row;
  for (int i = 0; i < 100000; ++i) header += "c" + std::to_string(i) + ",", row += ",";
  const TitleSource wide = ParseSource(header + "title\n" + row + "A\n", SourceFormat::kCsv);
  EXPECT_EQ(Problems(wide), "");
  EXPECT_EQ(Tracks(wide).substr(0, 2), "1:");
  EXPECT_EQ(wide.tracks[0].fields.at("title"), "A");
  EXPECT_EQ(wide.tracks[0].fields.size(), 100001u);
  const TitleSource twice = ParseSource(header + header + "title\n", SourceFormat::kCsv);
  ASSERT_EQ(twice.problems.size(), 100000u);
  EXPECT_EQ(twice.problems[0].why, "two columns are named \"c0\"");
  EXPECT_EQ(twice.problems.back().why, "two columns are named \"c99999\"");
}

// A folder of its own for a test's audio files, removed after it.
class TagFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("dervo-tags-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Put(const std::string& name, const std::string& bytes) { WriteFile(folder_ / name, bytes); }
  TitleSource Read() { return ReadSource(folder_.string(), SourceFormat::kTags); }

  std::filesystem::path folder_;
};

TEST_F(TagFolder, AFileThatCrashesTagLibIsOneProblemAndTheOthersAreRead) {
  Put("01.flac", FlacFile({"TITLE=One", "TRACKNUMBER=1", "ALBUM=Album"}));
  Put("02.m4a", NestedM4aFile(200000));  // 1.6 MB
  Put("03.flac", FlacFile({"TITLE=Three", "TRACKNUMBER=3", "ALBUM=Album"}));
  const TitleSource source = Read();
  ASSERT_EQ(source.problems.size(), 1u) << Problems(source);
  EXPECT_EQ(source.problems[0].where, "file 02.m4a");
  // A sanitizer that catches the crash itself ends the child with a status of its own.
  const std::string& why = source.problems[0].why;
  EXPECT_TRUE(why.rfind("TagLib could not read the file's tags: it crashed (signal ", 0) == 0 ||
              why.rfind("TagLib could not read the file's tags: it ended with status ", 0) == 0)
      << why;
  EXPECT_EQ(
      Tracks(source),
      "0:title=Album;1:album=Album|artist=|composer=|performer=|title=One;2:album=Album|artist=|composer=|performer=|"
      "title=Three");
  ASSERT_TRUE(source.disc);
  EXPECT_EQ(source.disc->fields.at("title"), "Album");
}

TEST_F(TagFolder, ATagThatIsNotUtf8IsAProblem) {
  Put("01.flac", FlacFile({"title=Caf\xE9", "TRACKNUMBER=1"}));  // Latin-1
  Put("02.flac", FlacFile({"TITLE=Fine", "ARTIST=M\xF6tley", "TRACKNUMBER=2"}));
  Put("03.flac", FlacFile({"TITLE=", "TRACKNUMBER=3", "COMMENT=\xFF ignored"}));  // empty, and a tag not read
  Put("\xE9t\xE9.flac", FlacFile({"TITLE=\xE9t\xE9", "TRACKNUMBER=4"}));
  const TitleSource source = Read();
  EXPECT_EQ(Problems(source),
            "file 01.flac: the file's TITLE tag is not UTF-8 text\n"
            "file 02.flac: the file's ARTIST tag is not UTF-8 text\n"
            "file \xEF\xBF\xBDt\xEF\xBF\xBD.flac: the file's TITLE tag is not UTF-8 text\n");
  EXPECT_EQ(Tracks(source), "1:album=|artist=|composer=|performer=|title=");
}

TEST(Isolated, AnItemThatCrashesHangsOrThrowsCostsItselfAlone) {
  const std::vector<IsolatedAnswer> answers = RunIsolated(5,
                                                          [](size_t item) -> std::string {
                                                            if (item == 1) ::abort();
                                                            if (item == 2) {
                                                              for (;;) ::pause();
                                                            }
                                                            if (item == 3) throw std::runtime_error("no such thing");
                                                            return "item " + std::to_string(item);
                                                          },
                                                          {std::chrono::milliseconds(300)});
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0].bytes, "item 0");
  EXPECT_EQ(answers[1].why, "it crashed (signal 6, SIGABRT)");
  EXPECT_EQ(answers[2].why, "it took longer than 300 ms");
  EXPECT_EQ(answers[3].why, "it failed: no such thing");
  EXPECT_TRUE(answers[4].done);
  EXPECT_EQ(answers[4].bytes, "item 4");
}

// A sheet of one track whose line 4 libcue refuses.
constexpr const char* kHead = "TITLE \"x\"\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n";

TEST(TitleImportCue, ABadSheetNamesItsOwnLineOnEveryParse) {
  struct Case {
    std::string sheet;
    const char* where;
    const char* why;
  } cases[] = {
      {std::string(kHead) + "    TITEL \"y\"\n    INDEX 01 00:00:00\n", "line 4", "bad character 'T'"},
      {std::string(kHead) + "    INDEX 01 00:00:00\n    TITLE \"a\" \"b\"", "line 5", "syntax error"},
      {"TITLE \"x\"\r\n\r\nFILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE\r\n", "line 5", "syntax error"},
      {std::string(kHead), "line 3", "syntax error"},  // a track with nothing in it
      {"REM only\n", "line 1", "syntax error"},
  };
  for (const Case& c : cases) {
    for (int parse = 1; parse <= 3; ++parse) {
      const TitleSource source = ParseSource(c.sheet, SourceFormat::kCue);
      ASSERT_EQ(source.problems.size(), 1u) << c.sheet;
      EXPECT_EQ(source.problems[0].where, c.where) << c.sheet << " parse " << parse;
      EXPECT_EQ(source.problems[0].why, std::string("libcue cannot read the CUE sheet: ") + c.why) << c.sheet;
    }
  }
}

TEST(TitleImportCue, AnUnexpectedCharacterIsNamedInUtf8) {
  // libcue names the first byte of "é" alone.
  const TitleSource source = ParseSource(std::string(kHead) + "    é TITLE \"y\"\n", SourceFormat::kCue);
  ASSERT_EQ(source.problems.size(), 1u);
  EXPECT_TRUE(IsUtf8Text(source.problems[0].why)) << source.problems[0].why;
  EXPECT_EQ(source.problems[0].why, "libcue cannot read the CUE sheet: bad character '\\xC3'");
  EXPECT_EQ(source.problems[0].where, "line 4");
}

TEST(TitleImportCue, SheetsLibcueMishandlesAreRefusedFirst) {
  std::string tracks = "FILE \"a.wav\" WAVE\n";
  for (int n = 1; n <= 100; ++n) tracks += "  TRACK " + std::to_string(n) + " AUDIO\n    INDEX 01 00:00:00\n";
  const std::string track = std::string(kHead) + "    INDEX 01 00:00:00\n";
  std::string big = track;
  while (big.size() <= (512u << 10)) big += "REM COMMENT \"" + std::string(1000, 'c') + "\"\n";
  struct Case {
    std::string sheet;
    const char* where;
    const char* why;
  } cases[] = {
      {tracks, "line 200", "a CUE sheet holds at most 99 tracks, and this one has 100"},
      {track + "    TITLE \"" + std::string(1023, 'a') + "\"\n", "line 5",
       "a value of 1023 bytes; libcue reads at most 1022"},
      {track + "    TITLE " + std::string(1024, 'a') + "\n", "line 5",
       "a value of 1024 bytes; libcue reads at most 1022"},
      {big, "", "the CUE sheet has 524822 bytes; a sheet of 99 tracks needs at most 512 KiB"},
  };
  for (const Case& c : cases) {
    const TitleSource source = ParseSource(c.sheet, SourceFormat::kCue);
    ASSERT_EQ(source.problems.size(), 1u) << c.why;
    EXPECT_EQ(source.problems[0].where, c.where);
    EXPECT_EQ(source.problems[0].why, c.why);
  }
  // The longest value libcue reads whole, and 99 tracks, are read.
  const std::string title(1022, 'a');
  EXPECT_EQ(Tracks(ParseSource(track + "    TITLE \"" + title + "\"\n", SourceFormat::kCue)),
            "0:title=x;1:title=" + title);
  tracks.resize(tracks.find("  TRACK 100 "));
  EXPECT_EQ(ParseSource(tracks, SourceFormat::kCue).tracks.size(), 99u);
}

TEST(TitleImportCue, RefusedSheetsLeaveNoMemoryBehind) {
  // libcue keeps every track past the 99th of a sheet; and one that it
  // refuses at its last line, near the largest sheet read.
  std::string tracks = "FILE \"a.wav\" WAVE\n";
  while (tracks.size() < (500u << 10)) tracks += "  TRACK 1 AUDIO\n    INDEX 01 00:00:00\n";
  std::string titles = std::string(kHead) + "    INDEX 01 00:00:00\n";
  while (titles.size() < (500u << 10)) titles += "    TITLE \"" + std::string(1000, 't') + "\"\n";
  titles += "    TITEL\n";
  // The heap in use, mapped blocks included.
  const auto inUse = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  for (const std::string& sheet : {tracks, titles}) {
    ASSERT_FALSE(ParseSource(sheet, SourceFormat::kCue).problems.empty());
    const size_t before = inUse();
    for (int i = 0; i < 40; ++i) ParseSource(sheet, SourceFormat::kCue);
    // Less than one sheet's worth for 40 of them.
    EXPECT_LT(inUse(), before + sheet.size()) << "in use before: " << before;
  }
}

TEST(TitleImportCue, SheetsAreReadWhileOtherThreadsRun) {
  // Each parse forks while the other threads allocate and parse.
  const std::string good = std::string(kHead) + "    TITLE \"t\"\n    INDEX 01 00:00:00\n";
  const std::string bad = std::string(kHead) + "    TITEL \"y\"\n";
  std::vector<std::thread> threads;
  std::vector<std::string> seen(4);
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const TitleSource source = ParseSource(t % 2 ? bad : good, SourceFormat::kCue);
        seen[t] += (source.problems.empty() ? Tracks(source) : source.problems[0].where) + ";";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string goodSeen, badSeen;
  for (int i = 0; i < 10; ++i) goodSeen += "0:title=x;1:title=t;", badSeen += "line 4;";
  for (size_t t = 0; t < seen.size(); ++t) EXPECT_EQ(seen[t], t % 2 ? badSeen : goodSeen);
}

TEST(Isolated, AChildIsBoundInTimeOutputAndEnding) {
  struct Case {
    std::function<std::string()> work;
    size_t bytes;  // the answer's, when done
    const char* why;
  } cases[] = {
      {[] { return std::string("answer"); }, 6, ""},
      {[] { return std::string(1u << 20, 'x'); }, 1u << 20, ""},  // the bound itself
      {[] { return std::string((1u << 20) + 1, 'x'); }, 0, "it gave more than 1048576 bytes"},
      {[] { return std::string(2u << 20, 'x'); }, 0, "it gave more than 1048576 bytes"},
      {[]() -> std::string {
         pause();
         return "";
       },
       0, "it took longer than 1 s"},
      {[]() -> std::string {
         kill(getpid(), SIGKILL);
         return "";
       },
       0, "it crashed (signal 9, SIGKILL)"},
      {[]() -> std::string { _exit(3); }, 0, "it ended with status 3"},
      {[]() -> std::string { throw std::runtime_error("no"); }, 0, "it failed: no"},
  };
  IsolatedLimits limits;
  limits.perItem = std::chrono::seconds(1);
  limits.answerBytes = 1u << 20;
  for (const Case& c : cases) {
    const auto work = [&](size_t) { return c.work(); };
    const std::vector<IsolatedAnswer> answers = RunIsolated(1, work, limits);
    ASSERT_EQ(answers.size(), 1u) << c.why;
    EXPECT_EQ(answers[0].done, *c.why == '\0') << c.why;
    EXPECT_EQ(answers[0].why, c.why);
    EXPECT_EQ(answers[0].bytes.size(), c.bytes) << c.why;
  }
  // An answer past the bound costs its own item; the next is answered by a
  // new child.
  const std::vector<IsolatedAnswer> answers = RunIsolated(
      3, [](size_t item) { return item == 1 ? std::string(2u << 20, 'x') : "item " + std::to_string(item); }, limits);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].bytes, "item 0");
  EXPECT_EQ(answers[1].why, "it gave more than 1048576 bytes");
  EXPECT_EQ(answers[2].bytes, "item 2");
}

}  // namespace
}  // namespace dervo::app::title_import
