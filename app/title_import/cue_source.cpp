// CUE sheets, read with libcue: the disc's TITLE and PERFORMER, and each
// TRACK's TITLE, PERFORMER (the disc's when the track has none), SONGWRITER
// and COMPOSER. The export's own lines, which libcue passes over as remarks,
// are read here: REM FULL_WIDTH_TITLE is the full-width title, and with it
// TITLE is the half-width one, or REM HALF_WIDTH_TITLE where the export
// wrote TITLE for players (the half-width title empty).
#include <libcue.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "app/title_import/parsers.h"

namespace dervo::app::title_import {
namespace {

// libcue keeps its parser's state in globals and reports what it cannot read
// on standard error: one parse at a time, with standard error caught for it.
std::mutex cueMutex;

struct Parsed {
  Cd* cd = nullptr;
  std::string diagnostics;  // what libcue said, one line each
};

Parsed ParseCaught(const std::string& text) {
  std::lock_guard<std::mutex> lock(cueMutex);
  Parsed parsed;
  std::fflush(stderr);
  FILE* caught = std::tmpfile();
  const int saved = caught ? dup(STDERR_FILENO) : -1;
  if (saved >= 0) dup2(fileno(caught), STDERR_FILENO);
  parsed.cd = cue_parse_string(text.c_str());
  if (saved >= 0) {
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::rewind(caught);
    char line[256];
    while (std::fgets(line, sizeof line, caught) && parsed.diagnostics.size() < 4096) parsed.diagnostics += line;
  }
  if (caught) std::fclose(caught);
  return parsed;
}

// The first thing libcue could not read, leaving out its note that a track
// comes before any FILE, which does not matter for titles.
std::string FirstError(const std::string& diagnostics) {
  for (const std::string_view line : Lines(diagnostics)) {
    if (!line.empty() && line.find("no file specified") == std::string_view::npos) return std::string(line);
  }
  return "";
}

// The CUE sheet's own escape for a quote inside a quoted string.
std::string Unescaped(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (c[0] == '\\' && c[1] == '"') ++c;
    out += *c;
  }
  return out;
}

void Take(const Cdtext* cdtext, Pti pti, const char* field, SourceEntry& entry) {
  if (cdtext == nullptr) return;
  if (const char* value = cdtext_get(pti, cdtext)) entry.fields[field] = Unescaped(value);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The rest of `line` after the word `word` and a blank, or nullopt.
std::optional<std::string_view> After(std::string_view line, std::string_view word) {
  if (line.substr(0, word.size()) != word || line.size() == word.size()) return std::nullopt;
  if (line[word.size()] != ' ' && line[word.size()] != '\t') return std::nullopt;
  return Trimmed(line.substr(word.size()));
}

// A value as a sheet writes it: quoted, with \" for a quote, or bare.
std::string CueValue(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  return Unescaped(std::string(text.substr(1, text.size() - 2)).c_str());
}

// What libcue leaves out: the line of each TRACK statement, for messages, and
// the export's REM lines of the disc (section 0) and of each track.
struct Remarks {
  std::optional<std::string> full, half;
};
struct Sections {
  std::vector<size_t> trackLines;
  std::vector<Remarks> remarks{1};
};

Sections ReadSections(std::string_view text) {
  Sections sections;
  size_t number = 0;
  for (const std::string_view whole : Lines(text)) {
    ++number;
    const std::string_view line = Trimmed(whole);
    if (After(line, "TRACK")) {
      sections.trackLines.push_back(number);
      sections.remarks.emplace_back();
    } else if (const auto full = After(line, "REM FULL_WIDTH_TITLE")) {
      sections.remarks.back().full = CueValue(*full);
    } else if (const auto half = After(line, "REM HALF_WIDTH_TITLE")) {
      sections.remarks.back().half = CueValue(*half);
    }
  }
  return sections;
}

// With the export's REM lines, the titles go to their widths.
void TakeRemarks(const Remarks& remarks, SourceEntry& entry) {
  if (!remarks.full) return;
  const auto title = entry.fields.find(kTitle);
  entry.fields[kHalfTitle] = remarks.half ? *remarks.half : title != entry.fields.end() ? title->second : std::string();
  entry.fields[kFullTitle] = *remarks.full;
  if (title != entry.fields.end()) entry.fields.erase(kTitle);
}

}  // namespace

TitleSource ParseCue(std::string_view text) {
  TitleSource source;
  source.format = SourceFormat::kCue;
  text = WithoutBom(text);
  if (!IsUtf8Text(text)) {
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!IsUtf8Text(lines[i])) {
        source.problems.push_back({LineName(i + 1), 0, "", "the line is not UTF-8 text (save the sheet as UTF-8)"});
      }
    }
    return source;
  }
  // libcue's grammar wants a newline after the last statement.
  std::string sheet(text);
  if (!sheet.empty() && sheet.back() != '\n') sheet += '\n';
  const Parsed parsed = ParseCaught(sheet);
  const std::string error = FirstError(parsed.diagnostics);
  if (parsed.cd == nullptr || !error.empty()) {
    if (parsed.cd) cd_delete(parsed.cd);
    // libcue starts its messages with the line number.
    const size_t colon = error.find(':');
    const bool numbered = colon != std::string::npos && colon > 0 && error.find_first_not_of("0123456789") == colon;
    source.problems.push_back({numbered ? LineName(std::stoul(error.substr(0, colon))) : "", 0, "",
                               "libcue cannot read the CUE sheet" +
                                   (error.empty() ? std::string() : ": " + error.substr(numbered ? colon + 2 : 0))});
    return source;
  }
  const Sections sections = ReadSections(text);
  const std::vector<size_t>& lines = sections.trackLines;
  SourceEntry disc{0, "the sheet's TITLE", {}};
  Take(cd_get_cdtext(parsed.cd), PTI_TITLE, kTitle, disc);
  Take(cd_get_cdtext(parsed.cd), PTI_PERFORMER, kPerformer, disc);
  TakeRemarks(sections.remarks.front(), disc);
  const int count = cd_get_ntrack(parsed.cd);
  for (int i = 1; i <= count && i <= 65535; ++i) {
    const Track* track = cd_get_track(parsed.cd, i);
    const size_t index = static_cast<size_t>(i - 1);
    SourceEntry entry{
        static_cast<uint32_t>(i), index < lines.size() ? LineName(lines[index]) : "TRACK " + std::to_string(i), {}};
    const Cdtext* cdtext = track ? track_get_cdtext(track) : nullptr;
    Take(cdtext, PTI_TITLE, kTitle, entry);
    Take(cdtext, PTI_PERFORMER, kPerformer, entry);
    Take(cdtext, PTI_SONGWRITER, "songwriter", entry);
    Take(cdtext, PTI_COMPOSER, "composer", entry);
    if (!entry.fields.count(kPerformer) && disc.fields.count(kPerformer)) {
      entry.fields[kPerformer] = disc.fields[kPerformer];
    }
    if (!entry.fields.count(kTitle)) entry.fields[kTitle] = "";
    if (index + 1 < sections.remarks.size()) TakeRemarks(sections.remarks[index + 1], entry);
    source.tracks.push_back(std::move(entry));
  }
  cd_delete(parsed.cd);
  if (disc.fields.count(kTitle) || disc.fields.count(kFullTitle)) source.disc = std::move(disc);
  return source;
}

}  // namespace dervo::app::title_import
