/* SPDX-License-Identifier: MIT */
// The words of the interface. Every enum that the tool's arguments, the
// page's requests or the JSON documents name in words has one table of
// {value, word} beside it, in the order messages list the words: the word of
// a value, the value a word names and the list a message gives all come from
// that table, so that a word is defined once. A value may have more than one
// word (an alias, "tsv" beside "csv"); the first is the one given back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dervo::app {

template <typename Enum>
struct EnumWord {
  Enum value;
  const char* word;
};

// The word of `value`: the first row that has it (a table names every value).
template <typename Enum, size_t N>
constexpr const char* WordOf(const EnumWord<Enum> (&table)[N], Enum value) {
  for (const EnumWord<Enum>& row : table) {
    if (row.value == value) return row.word;
  }
  return table[0].word;
}

// The value `word` names, as written (no case folding); nothing for any other text.
template <typename Enum, size_t N>
std::optional<Enum> ValueOf(const EnumWord<Enum> (&table)[N], std::string_view word) {
  for (const EnumWord<Enum>& row : table) {
    if (word == row.word) return row.value;
  }
  return std::nullopt;
}

// How a list of words is written for a message.
struct Listing {
  bool quoted = false;  // "\"half\" or \"full\"" rather than "half or full"
  bool aliases = true;  // every word, not only each value's first
};

// "a, b or c": the words in order, joined as a sentence lists them.
std::string JoinWords(const std::vector<std::string>& words, bool quoted);

// The words of the rows whose value `keep` takes (every row by default).
template <typename Enum, size_t N, typename Keep>
std::vector<std::string> Words(const EnumWord<Enum> (&table)[N], bool aliases, Keep keep) {
  std::vector<std::string> words;
  for (const EnumWord<Enum>& row : table) {
    if (!keep(row.value) || (!aliases && WordOf(table, row.value) != row.word)) continue;
    words.emplace_back(row.word);
  }
  return words;
}
template <typename Enum, size_t N>
std::vector<std::string> Words(const EnumWord<Enum> (&table)[N]) {
  return Words(table, true, [](Enum) { return true; });
}

// The list of a table's words for a message: "on, off or toggle".
template <typename Enum, size_t N, typename Keep>
std::string WordList(const EnumWord<Enum> (&table)[N], Listing listing, Keep keep) {
  return JoinWords(Words(table, listing.aliases, keep), listing.quoted);
}
template <typename Enum, size_t N>
std::string WordList(const EnumWord<Enum> (&table)[N], Listing listing = {}) {
  return WordList(table, listing, [](Enum) { return true; });
}

}  // namespace dervo::app
