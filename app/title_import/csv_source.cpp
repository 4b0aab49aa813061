// CSV and TSV as spreadsheets write them: a header row naming the columns,
// fields quoted with "" for a quote inside, quoted fields across lines, CRLF
// or LF, UTF-8 with or without a byte order mark. The separator (comma,
// semicolon or tab) is the one the header row uses most.
#include <algorithm>
#include <cctype>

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

// The records, or a problem for a quote left open.
std::vector<Record> Records(std::string_view text, char separator, std::vector<Problem>& problems) {
  std::vector<Record> records;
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
      records.push_back(std::move(record));
      record = Record{++line, {""}};
      wasQuoted = false;
    } else {
      record.fields.back() += c;
    }
  }
  if (quoted) problems.push_back({LineName(record.line), 0, "", "a quoted field is never closed"});
  if (record.fields.size() > 1 || !record.fields[0].empty()) records.push_back(std::move(record));
  return records;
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

}  // namespace

TitleSource ParseCsv(std::string_view text) {
  TitleSource source;
  source.format = SourceFormat::kCsv;
  text = WithoutBom(text);
  std::vector<Record> records = Records(text, Separator(text), source.problems);
  while (!records.empty() && IsEmptyRecord(records.front())) records.erase(records.begin());
  if (records.empty()) {
    source.problems.push_back({"", 0, "", "there is no header row naming the columns (such as track,title)"});
    return source;
  }
  const Record& header = records.front();
  std::vector<std::string> columns;  // what each sets
  std::vector<std::string> keys;     // and its own name, for a template: {artist}
  bool hasTrack = false, hasTitle = false;
  for (const std::string& name : header.fields) {
    if (!IsUtf8Text(name)) {
      source.problems.push_back({LineName(header.line), 0, "", "the header row is not UTF-8 text"});
      return source;
    }
    const std::string field = ColumnField(ColumnKey(name));
    if (std::find(columns.begin(), columns.end(), field) != columns.end() && !field.empty()) {
      source.problems.push_back({LineName(header.line), 0, "", "two columns are named \"" + Trimmed(name) + "\""});
    }
    hasTrack = hasTrack || field == "#track";
    hasTitle = hasTitle || field == kTitle || field == kHalfTitle || field == kFullTitle || field == "#disc";
    columns.push_back(field);
    keys.push_back(ColumnKey(name));
  }
  if (!hasTitle) {
    source.problems.push_back({LineName(header.line), 0, "",
                               "the header row names no title column (title, half-width title, full-width title "
                               "or disc title)"});
    return source;
  }

  uint32_t row = 0;
  for (size_t r = 1; r < records.size(); ++r) {
    const Record& record = records[r];
    if (IsEmptyRecord(record)) continue;
    ++row;
    const std::string where = LineName(record.line);
    if (record.fields.size() > columns.size()) {
      source.problems.push_back({where, 0, "",
                                 "the row has " + std::to_string(record.fields.size()) + " fields, the header " +
                                     std::to_string(columns.size())});
      continue;
    }
    SourceEntry entry{hasTrack ? 0 : row, where, {}};
    bool valid = true;
    for (size_t c = 0; c < record.fields.size() && valid; ++c) {
      const std::string& value = record.fields[c];
      if (!IsUtf8Text(value)) {
        source.problems.push_back({where, entry.track, "", "the row is not UTF-8 text"});
        valid = false;
      } else if (columns[c] == "#track") {
        const auto track = ParseTrackNumber(value);
        if (!track) {
          source.problems.push_back({where, 0, "", "\"" + value + "\" is no track number (1 to 65535)"});
          valid = false;
        } else {
          entry.track = *track;
        }
      } else if (columns[c] == "#disc") {
        SetDiscField(source, kTitle, value, where);
      } else if (columns[c] == "#fulldisc") {
        SetDiscField(source, kFullTitle, value, where);
      } else if (!columns[c].empty()) {
        entry.fields[columns[c]] = value;
        if (columns[c] == kPerformer) entry.fields[keys[c]] = value;
      }
    }
    // A row that only carries the disc title names no track title.
    const bool titled = entry.fields.count(kTitle) || entry.fields.count(kHalfTitle) || entry.fields.count(kFullTitle);
    if (!valid || !titled) continue;
    if (entry.track == 0) {
      source.problems.push_back({where, 0, "", "the row has no track number"});
      continue;
    }
    source.tracks.push_back(std::move(entry));
  }
  // The disc title of the full-width column stands beside the other.
  if (source.disc && source.disc->fields.count(kFullTitle) && source.disc->fields.count(kTitle)) {
    source.disc->fields[kHalfTitle] = source.disc->fields[kTitle];
    source.disc->fields.erase(kTitle);
  }
  FinishTracks(source);
  return source;
}

}  // namespace dervo::app::title_import
