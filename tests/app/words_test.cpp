// SPDX-License-Identifier: MIT
// The words of the interface: one table per enum gives the word, reads it
// back and lists the words for messages.
#include "app/words.h"

#include <gtest/gtest.h>

#include "app/deck.h"
#include "app/json_nesting.h"
#include "app/title_import/source.h"
#include "app/title_text.h"

namespace dervo::app {
namespace {

namespace ti = title_import;

// Checks the enum word tables in both directions, the joining of words into lists for messages,
// and the depth count of JSON text.
TEST(Words, EveryValueHasItsFirstWordAndEveryWordItsValue) {
  EXPECT_STREQ(WidthWord(TitleWidth::kFull), "full");
  EXPECT_STREQ(ti::FormatWord(ti::SourceFormat::kCsv), "csv") << "an alias is never given back";
  EXPECT_EQ(ti::ParseFormat("tsv"), ti::SourceFormat::kCsv);
  EXPECT_EQ(ValueOf(kPowerWords, "toggle"), PowerChange::kToggle);
  EXPECT_EQ(ValueOf(kPowerWords, "On"), std::nullopt) << "words are taken as written";
  // Going through the table itself covers rows added later.
  for (const auto& row : kWidthChoiceWords)
    EXPECT_EQ(ValueOf(kWidthChoiceWords, WordOf(kWidthChoiceWords, row.value)), row.value);
}

TEST(Words, ListsReadAsSentencesDo) {
  EXPECT_EQ(WordList(kPowerWords), "on, off or toggle");
  EXPECT_EQ(WordList(kWidthWords, {.quoted = true}), "\"half\" or \"full\"");
  EXPECT_EQ(WordList(ti::kFormatWords), "text, csv, tsv, json, cue or tags");
  // Without aliases tsv drops out, since it reads back as kCsv; the predicate drops tags, so "or"
  // moves to cue.
  EXPECT_EQ(
      WordList(ti::kFormatWords, {.aliases = false}, [](ti::SourceFormat f) { return f != ti::SourceFormat::kTags; }),
      "text, csv, json or cue");
  EXPECT_EQ(JoinWords({"one"}, true), "\"one\"");
  EXPECT_EQ(JoinWords({}, false), "");
}

TEST(JsonNesting, CountsLevelsOutsideStrings) {
  EXPECT_EQ(JsonNesting("{}"), 1u);
  // The brackets after the escaped quote are still inside the string; object, outer array and
  // inner array make 3.
  EXPECT_EQ(JsonNesting(R"({"a": [[1], {"b": "[[[[\"]]"}]})"), 3u);
  EXPECT_EQ(JsonNesting("]]][["), 2u) << "a close with nothing open is passed over";
  // Nothing is closed here: the count is the deepest level reached, even for unbalanced text.
  EXPECT_EQ(JsonNesting(std::string(100000, '[')), 100000u);
}

}  // namespace
}  // namespace dervo::app
