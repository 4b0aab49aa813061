// Plain text: one title per line in track order. Comment lines (#) and blank
// lines before the first title, and blank lines after the last, are left out;
// a blank line between titles is a track without a title. A line may carry
// the half-width and the full-width title apart by a tab, as the export
// writes them.
#include <algorithm>

#include "app/title_import/parsers.h"

namespace dervo::app::title_import {
namespace {

bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

TitleSource ParseText(std::string_view text) {
  TitleSource source;
  source.format = SourceFormat::kText;
  text = WithoutBom(text);
  struct Line {
    size_t number;
    std::string_view text;
  };
  std::vector<Line> lines;
  size_t number = 0;
  for (std::string_view line : Lines(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({++number, line});
  }
  size_t first = 0;
  while (first < lines.size() && (IsBlank(lines[first].text) || lines[first].text.front() == '#')) ++first;
  size_t last = lines.size();
  while (last > first && IsBlank(lines[last - 1].text)) --last;

  uint32_t track = 0;
  for (size_t i = first; i < last; ++i) {
    const Line& line = lines[i];
    ++track;
    SourceEntry entry{track, LineName(line.number), {}};
    if (!IsUtf8Text(line.text)) {
      source.problems.push_back({entry.where, track, "", "the line is not UTF-8 text"});
      continue;
    }
    const size_t tab = line.text.find('\t');
    if (IsBlank(line.text)) {
      entry.fields[kTitle] = "";
    } else if (tab == std::string_view::npos) {
      entry.fields[kTitle] = std::string(line.text);
    } else if (line.text.find('\t', tab + 1) != std::string_view::npos) {
      source.problems.push_back({entry.where, track, "",
                                 "the line holds more than two titles apart by tabs (the half-width and the "
                                 "full-width title)"});
      continue;
    } else {
      entry.fields[kHalfTitle] = std::string(line.text.substr(0, tab));
      entry.fields[kFullTitle] = std::string(line.text.substr(tab + 1));
    }
    source.tracks.push_back(std::move(entry));
  }
  return source;
}

}  // namespace dervo::app::title_import
