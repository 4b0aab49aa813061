// SPDX-License-Identifier: MIT
// Plain text: one title per line in track order. Comment lines (#) and blank
// lines before the first title, and blank lines after the last, are left out;
// a blank line between titles is a track without a title. A line may carry
// the half-width and the full-width title apart by a tab, as the export
// writes them: such a line is a track's titles wherever it stands, even
// empty or starting with "#". Before the first title, the first line
// starting with "# disc: " holds the disc title, in the same form.
#include <algorithm>

#include "app/title_import/parsers.h"

namespace dervo::app::title_import {
namespace {

constexpr std::string_view kDiscMark = "# disc: ";

bool HasTab(std::string_view line) { return line.find('\t') != std::string_view::npos; }

// Blank, and so not a track's two titles, which a tab parts.
bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

bool IsLeftOut(std::string_view line) { return !HasTab(line) && (IsBlank(line) || line.front() == '#'); }

// The titles of one line: a plain title, or the half-width and the
// full-width title apart by a tab. False when the line holds more.
bool ReadTitles(std::string_view line, SourceEntry& entry, TitleSource& source) {
  if (!IsUtf8Text(line)) {
    source.problems.push_back({entry.where, entry.track, "", "the line is not UTF-8 text"});
    return false;
  }
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    entry.fields[kTitle] = IsBlank(line) ? std::string() : std::string(line);
  } else if (line.find('\t', tab + 1) != std::string_view::npos) {
    source.problems.push_back(
        {entry.where, entry.track, "",
         "the line holds more than two titles apart by tabs (the half-width and the full-width title)"});
    return false;
  } else {
    entry.fields[kHalfTitle] = std::string(line.substr(0, tab));
    entry.fields[kFullTitle] = std::string(line.substr(tab + 1));
  }
  return true;
}

}  // namespace

TitleSource ParseText(std::string_view text) {
  TitleSource source;
  source.format = SourceFormat::kText;
  text = WithoutBom(text);
  std::vector<std::string_view> lines = Lines(text);
  for (std::string_view& line : lines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  size_t first = 0;
  bool discSeen = false;
  for (; first < lines.size(); ++first) {
    const std::string_view line = lines[first];
    if (!discSeen && line.substr(0, kDiscMark.size()) == kDiscMark) {
      discSeen = true;
      SourceEntry disc{0, LineName(first + 1), {}};
      if (ReadTitles(line.substr(kDiscMark.size()), disc, source)) source.disc = std::move(disc);
      continue;
    }
    if (!IsLeftOut(line)) break;
  }
  size_t last = lines.size();
  while (last > first && IsBlank(lines[last - 1])) --last;

  uint32_t track = 0;
  for (size_t i = first; i < last; ++i) {
    SourceEntry entry{++track, LineName(i + 1), {}};
    if (ReadTitles(lines[i], entry, source)) source.tracks.push_back(std::move(entry));
  }
  return source;
}

}  // namespace dervo::app::title_import
