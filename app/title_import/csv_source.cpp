// SPDX-License-Identifier: MIT
// CSV and TSV as spreadsheets write them: a header row naming the columns,
// fields quoted with "" for a quote inside, quoted fields across lines, CRLF
// or LF, UTF-8 with or without a byte order mark. The separator (comma,
// semicolon or tab) is the one the header row uses most.
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "app/title_import/parsers.h"

namespace dervo::app::title_import {
namespace {

struct Record {
  size_t line;  // where it starts
  std::vector<std::string> fields;
};

char Separator(std::string_view text) {
  size_t counts[3] = {};
  const char candidates[3] = {',', ';', '\t'};
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) break;
    for (int i = 0; i < 3; ++i) counts[i] += !quoted && c == candidates[i];
  }
  const size_t best = static_cast<size_t>(std::max_element(counts, counts + 3) - counts);
  return counts[best] == 0 ? ',' : candidates[best];
}

// Hands each record to `take` as it ends, in one pass over the text; a quote
// left open is a problem, put first.
template <typename Take>
void ForEachRecord(std::string_view text, char separator, std::vector<Problem>& problems, Take take) {
  const size_t firstProblem = problems.size();
  Record record{1, {""}};
  size_t line = 1;
  bool quoted = false, wasQuoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        record.fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') ++line;
        record.fields.back() += c;
      }
    } else if (c == '"' && record.fields.back().empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == separator) {
      record.fields.emplace_back();
      wasQuoted = false;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      take(record);
      record = Record{++line, {""}};
      wasQuoted = false;
    } else {
      record.fields.back() += c;
    }
  }
  if (record.fields.size() > 1 || !record.fields[0].empty()) take(record);
  if (quoted) {
    problems.insert(problems.begin() + static_cast<std::ptrdiff_t>(firstProblem),
                    {LineName(record.line), 0, "", "a quoted field is never closed"});
  }
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// A column's name as it is matched: lower case, "_" and "-" as spaces.
std::string ColumnKey(std::string_view name) {
  std::string key;
  for (const char c : Trimmed(name)) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    key += lower == '_' || lower == '-' ? ' ' : lower;
  }
  return key;
}

// What a column holds: "#track", "#disc", "#fulldisc", or the field it sets.
std::string ColumnField(const std::string& key) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"track", "#track"},        {"#", "#track"},
      {"no", "#track"},           {"no.", "#track"},
      {"nr", "#track"},           {"number", "#track"},
      {"track number", "#track"}, {"tracknumber", "#track"},
      {"title", kTitle},          {"name", kTitle},
      {"track title", kTitle},    {"half width title", kHalfTitle},
      {"half", kHalfTitle},       {"full width title", kFullTitle},
      {"full", kFullTitle},       {"disc title", "#disc"},
      {"album", "#disc"},         {"full width disc title", "#fulldisc"},
      {"artist", kPerformer},     {"performer", kPerformer},
  };
  for (const auto& [name, field] : kNames) {
    if (key == name) return field;
  }
  return key;
}

bool IsEmptyRecord(const Record& record) {
  return std::all_of(record.fields.begin(), record.fields.end(), [](const std::string& f) { return f.empty(); });
}

// Sets a disc title from a column; rows that give another one are problems.
void SetDiscField(TitleSource& source, const char* field, const std::string& value, const std::string& where) {
  if (value.empty()) return;
  if (!source.disc) source.disc = SourceEntry{0, where, {}};
  auto [it, added] = source.disc->fields.emplace(field, value);
  if (!added && it->second != value) {
    source.problems.push_back(
        {where, 0, "",
         "the disc title \"" + value + "\" differs from \"" + it->second + "\" of " + source.disc->where});
  }
}

// What the header row's columns set, or false (with a problem) when the row
// cannot head the source.
struct Columns {
  std::vector<std::string> fields;  // what each sets
  std::vector<std::string> keys;    // and its own name, for a template: {artist}
  bool hasTrack = false;
};

bool ReadHeader(const Record& header, Columns& columns, std::vector<Problem>& problems) {
  // Each field once, as the columns hold it: they are reserved, so never moved.
  std::unordered_set<std::string_view> named(header.fields.size());
  columns.fields.reserve(header.fields.size());
  columns.keys.reserve(header.fields.size());
  bool hasTitle = false;
  for (const std::string& name : header.fields) {
    if (!IsUtf8Text(name)) {
      problems.push_back({LineName(header.line), 0, "", "the header row is not UTF-8 text"});
      return false;
    }
    columns.keys.push_back(ColumnKey(name));
    const std::string& field = columns.fields.emplace_back(ColumnField(columns.keys.back()));
    if (!field.empty() && !named.insert(field).second) {
      problems.push_back({LineName(header.line), 0, "", "two columns are named \"" + Trimmed(name) + "\""});
    }
    columns.hasTrack = columns.hasTrack || field == "#track";
    hasTitle = hasTitle || field == kTitle || field == kHalfTitle || field == kFullTitle || field == "#disc";
  }
  if (!hasTitle) {
    problems.push_back({LineName(header.line), 0, "",
                        "the header row names no title column (title, half-width title, full-width title "
                        "or disc title)"});
  }
  return hasTitle;
}

// One row under the header: a track's entry, the disc title, or a problem.
void ReadRow(const Record& record, const Columns& columns, uint32_t row, TitleSource& source) {
  const std::string where = LineName(record.line);
  if (record.fields.size() > columns.fields.size()) {
    source.problems.push_back({where, 0, "",
                               "the row has " + std::to_string(record.fields.size()) + " fields, the header " +
                                   std::to_string(columns.fields.size())});
    return;
  }
  SourceEntry entry{columns.hasTrack ? 0 : row, where, {}};
  for (size_t c = 0; c < record.fields.size(); ++c) {
    const std::string& value = record.fields[c];
    const std::string& column = columns.fields[c];
    if (!IsUtf8Text(value)) {
      source.problems.push_back({where, entry.track, "", "the row is not UTF-8 text"});
      return;
    } else if (column == "#track") {
      const auto track = ParseTrackNumber(value);
      if (!track) {
        source.problems.push_back({where, 0, "", "\"" + value + "\" is no track number (" + TrackRange() + ")"});
        return;
      }
      entry.track = *track;
    } else if (column == "#disc") {
      SetDiscField(source, kTitle, value, where);
    } else if (column == "#fulldisc") {
      SetDiscField(source, kFullTitle, value, where);
    } else if (!column.empty()) {
      entry.fields[column] = value;
      if (column == kPerformer) entry.fields[columns.keys[c]] = value;
    }
  }
  // A row that only carries the disc title names no track title.
  const bool titled = entry.fields.count(kTitle) || entry.fields.count(kHalfTitle) || entry.fields.count(kFullTitle);
  if (!titled) return;
  if (entry.track == 0) {
    source.problems.push_back({where, 0, "", "the row has no track number"});
    return;
  }
  source.tracks.push_back(std::move(entry));
}

}  // namespace

TitleSource ParseCsv(std::string_view text) {
  TitleSource source;
  source.format = SourceFormat::kCsv;
  text = WithoutBom(text);
  // The first record that is not empty heads the rest; a header that cannot
  // ends the reading.
  enum { kNoHeader, kRows, kRefused } state = kNoHeader;
  Columns columns;
  uint32_t row = 0;
  ForEachRecord(text, Separator(text), source.problems, [&](const Record& record) {
    if (state == kRefused || IsEmptyRecord(record)) return;
    if (state == kNoHeader) {
      state = ReadHeader(record, columns, source.problems) ? kRows : kRefused;
      return;
    }
    ReadRow(record, columns, ++row, source);
  });
  if (state == kNoHeader) {
    source.problems.push_back({"", 0, "", "there is no header row naming the columns (such as track,title)"});
    return source;
  }
  if (state == kRefused) return source;
  // The disc title of the full-width column stands beside the other.
  if (source.disc && source.disc->fields.count(kFullTitle) && source.disc->fields.count(kTitle)) {
    source.disc->fields[kHalfTitle] = source.disc->fields[kTitle];
    source.disc->fields.erase(kTitle);
  }
  FinishTracks(source);
  return source;
}

}  // namespace dervo::app::title_import
