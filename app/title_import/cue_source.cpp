// SPDX-License-Identifier: MIT
// CUE sheets, read with libcue: the disc's TITLE and PERFORMER, and each
// TRACK's TITLE, PERFORMER (the disc's when the track has none), SONGWRITER
// and COMPOSER. The export's own lines, which libcue passes over as remarks,
// are read here: REM FULL_WIDTH_TITLE is the full-width title, and with it
// TITLE is the half-width one, or REM HALF_WIDTH_TITLE where the export
// wrote TITLE for players (the half-width title empty).
#include <libcue.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "app/isolated.h"
#include "app/title_import/parsers.h"

namespace dervo::app::title_import {
namespace {

// What libcue is known to mishandle, refused before it sees the sheet:
// - more than 99 TRACKs (it drops the rest with a note and no line);
// - a word or quoted value longer than its 1022-byte buffer (it cuts a quoted
//   one there, possibly inside a character, and overruns it with a bare one);
// - a sheet larger than the disc and 99 tracks with five statements each at
//   that longest value would make (100 x 5 x 1048 bytes, about 512 KiB): a
//   ripper's sheet is a few KiB, the export's of 99 long titles under 400 KiB.
constexpr size_t kCueSheetBytesMax = 512u << 10;

// libcue leaks what it built of a sheet it refuses and keeps its line
// counter in globals it never resets (and counts a line twice). Every sheet
// is read in a child process of its own, which takes all of that with it; the
// lines are found here by reading ever shorter beginnings of the sheet.
constexpr std::chrono::milliseconds kCueTimeLimit{10000};
constexpr size_t kDiagnosticsMax = 4096;

// The bytes that are not UTF-8 written as \xNN: libcue names a character it
// does not expect by one byte, which may be the first of a character's.
std::string Utf8Safe(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t length = 1;
    while (length <= 4 && length <= text.size() && !IsUtf8Text(text.substr(0, length))) ++length;
    if (length <= 4 && length <= text.size()) {
      out += text.substr(0, length);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(text.front());
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      length = 1;
    }
    text.remove_prefix(length);
  }
  return out;
}

// The first thing libcue could not read, leaving out its note that a track
// comes before any FILE, which does not matter for titles, and the line
// number it starts with, which counts wrong.
std::string FirstError(const std::string& diagnostics) {
  for (std::string_view line : Lines(diagnostics)) {
    if (line.empty() || line.find("no file specified") != std::string_view::npos) continue;
    const size_t colon = line.find(": ");
    if (colon != std::string_view::npos && colon > 0 && line.find_first_not_of("0123456789") == colon) {
      line.remove_prefix(colon + 2);
    }
    return std::string(line.empty() ? "syntax error" : line);
  }
  return "";
}

// The child's answer: a list of strings, each its length (four bytes) and
// its bytes; an absent value is the length 0xFFFFFFFF.
constexpr uint32_t kAbsent = 0xFFFFFFFF;

void Put(std::string& out, const char* value) {
  const uint32_t length = value ? static_cast<uint32_t>(std::strlen(value)) : kAbsent;
  out.append(reinterpret_cast<const char*>(&length), sizeof length);
  if (value) out += value;
}

struct Reader {
  std::string_view bytes;
  bool whole = true;
  std::optional<std::string> Next() {
    uint32_t length = 0;
    if (bytes.size() < sizeof length) {
      whole = false;
      return std::nullopt;
    }
    std::memcpy(&length, bytes.data(), sizeof length);
    bytes.remove_prefix(sizeof length);
    if (length == kAbsent) return std::nullopt;
    if (length > bytes.size()) {
      whole = false;
      return std::nullopt;
    }
    std::string value(bytes.substr(0, length));
    bytes.remove_prefix(length);
    return value;
  }
};

// The fields libcue gives, in the order the child sends them.
constexpr Pti kDiscFields[] = {PTI_TITLE, PTI_PERFORMER};
constexpr Pti kTrackFields[] = {PTI_TITLE, PTI_PERFORMER, PTI_SONGWRITER, PTI_COMPOSER};
const char* const kTrackFieldNames[] = {kTitle, kPerformer, "songwriter", "composer"};

// Run in the child: "read" and the fields, or "refused", the line and what
// libcue said. Its standard error, where libcue writes, goes to a file in
// memory read after each parse.
std::string ReadInChild(const std::string& sheet) {
  const int caught = memfd_create("libcue", 0);
  if (caught < 0 || dup2(caught, STDERR_FILENO) < 0) return "";
  const auto parse = [&](const std::string& text, std::string& error) {
    if (ftruncate(caught, 0) != 0 || lseek(caught, 0, SEEK_SET) != 0) return static_cast<Cd*>(nullptr);
    Cd* cd = cue_parse_string(text.c_str());
    std::fflush(stderr);
    std::string diagnostics(kDiagnosticsMax, '\0');
    const ssize_t n = pread(caught, diagnostics.data(), diagnostics.size(), 0);
    diagnostics.resize(n > 0 ? static_cast<size_t>(n) : 0);
    error = FirstError(diagnostics);
    if (cd == nullptr && error.empty()) error = "it found no CUE sheet";
    return cd;
  };
  std::string out;
  std::string error;
  Cd* cd = parse(sheet, error);
  if (cd != nullptr && error.empty()) {
    Put(out, "read");
    for (const Pti pti : kDiscFields) Put(out, cd_get_cdtext(cd) ? cdtext_get(pti, cd_get_cdtext(cd)) : nullptr);
    const int count = cd_get_ntrack(cd);
    Put(out, std::to_string(count).c_str());
    for (int i = 1; i <= count; ++i) {
      const Track* track = cd_get_track(cd, i);
      const Cdtext* cdtext = track ? track_get_cdtext(track) : nullptr;
      for (const Pti pti : kTrackFields) Put(out, cdtext ? cdtext_get(pti, cdtext) : nullptr);
    }
    return out;
  }
  // The first line that no ending makes a sheet libcue reads: the line it
  // stopped at. Every beginning that can go on ends in one of these.
  static const char* const kEndings[] = {"", "INDEX 01 00:00:00\n", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                                         "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"};
  const std::vector<std::string_view> lines = Lines(sheet);
  const auto goesOn = [&](size_t count) {
    const size_t end =
        count == 0 ? 0 : static_cast<size_t>(lines[count - 1].data() - sheet.data()) + lines[count - 1].size() + 1;
    for (const char* ending : kEndings) {
      std::string unused;
      if (Cd* read = parse(sheet.substr(0, end) + ending, unused); read != nullptr && unused.empty()) return true;
    }
    return false;
  };
  // Lines 1 to `good` go on, 1 to `stopped` do not.
  size_t good = 0;
  size_t stopped = lines.size();
  while (stopped - good > 1) {
    const size_t middle = good + (stopped - good) / 2;
    (goesOn(middle) ? good : stopped) = middle;
  }
  Put(out, "refused");
  Put(out, std::to_string(stopped).c_str());
  Put(out, error.c_str());
  return out;
}

// What the child read: the fields of the disc and of each track, or the line
// libcue refused and why.
struct Reading {
  std::optional<Problem> refusal;
  std::map<std::string, std::string> disc;
  std::vector<std::map<std::string, std::string>> tracks;
};

Reading ReadWithLibcue(const std::string& sheet) {
  Reading reading;
  IsolatedLimits limits;
  limits.perItem = kCueTimeLimit;
  limits.answerBytes = sheet.size() + kDiagnosticsMax + (64u << 10);
  const auto work = [&](size_t) { return ReadInChild(sheet); };
  const IsolatedAnswer child = RunIsolated(1, work, limits).front();
  const auto failed = [&](const std::string& why) {
    reading.refusal = Problem{"", 0, "", "libcue could not read the CUE sheet: " + why};
    return reading;
  };
  if (!child.done) return failed(child.why);
  Reader reader{child.bytes};
  const std::optional<std::string> kind = reader.Next();
  if (kind == "refused") {
    const std::optional<std::string> line = reader.Next();
    const std::optional<std::string> error = reader.Next();
    if (!line || !error || !reader.whole) return failed("its answer was cut short");
    reading.refusal =
        Problem{LineName(std::stoul(*line)), 0, "", "libcue cannot read the CUE sheet: " + Utf8Safe(*error)};
    return reading;
  }
  if (kind != "read") return failed("its answer was cut short");
  // Each value is a part of the sheet, which is UTF-8.
  const auto take = [&](const char* field, std::map<std::string, std::string>& fields) {
    if (std::optional<std::string> value = reader.Next()) fields[field] = Utf8Safe(*value);
  };
  take(kTitle, reading.disc);
  take(kPerformer, reading.disc);
  const std::optional<std::string> count = reader.Next();
  if (!count || count->empty() || count->size() > 2 || count->find_first_not_of("0123456789") != std::string::npos) {
    return failed("its answer was cut short");
  }
  reading.tracks.resize(std::stoul(*count));
  for (auto& track : reading.tracks) {
    for (const char* field : kTrackFieldNames) take(field, track);
  }
  if (!reader.whole) return failed("its answer was cut short");
  return reading;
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

// A field libcue read, unescaped.
void Take(const std::map<std::string, std::string>& read, const char* field, SourceEntry& entry) {
  const auto value = read.find(field);
  if (value != read.end()) entry.fields[field] = Unescaped(value->second.c_str());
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

// The longest word or quoted value of a line, in bytes.
size_t LongestValue(std::string_view line) {
  size_t longest = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    size_t end = i;
    if (line[i] == '"') {
      end = i + 1;
      while (end < line.size() && !(line[end] == '"' && line[end - 1] != '\\')) ++end;
      longest = std::max(longest, end - i - 1);
      i = end + 1;
    } else {
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      longest = std::max(longest, end - i);
      i = end;
    }
  }
  return longest;
}

// The first reason libcue must not see the sheet, or nullopt.
std::optional<Problem> Mishandled(std::string_view text, const Sections& sections) {
  if (text.size() > kCueSheetBytesMax) {
    return Problem{"", 0, "",
                   "the CUE sheet has " + std::to_string(text.size()) + " bytes; a sheet of 99 tracks needs at most " +
                       std::to_string(kCueSheetBytesMax >> 10) + " KiB"};
  }
  if (sections.trackLines.size() > kCueTracksMax) {
    return Problem{LineName(sections.trackLines[kCueTracksMax]), 0, "",
                   "a CUE sheet holds at most " + std::to_string(kCueTracksMax) + " tracks, and this one has " +
                       std::to_string(sections.trackLines.size())};
  }
  const std::vector<std::string_view> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t longest = LongestValue(lines[i]);
    if (longest > kCueValueBytesMax) {
      return Problem{LineName(i + 1), 0, "",
                     "a value of " + std::to_string(longest) + " bytes; libcue reads at most " +
                         std::to_string(kCueValueBytesMax)};
    }
  }
  return std::nullopt;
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
  const Sections sections = ReadSections(text);
  if (std::optional<Problem> problem = Mishandled(text, sections)) {
    source.problems.push_back(std::move(*problem));
    return source;
  }
  // libcue's grammar wants a newline after the last statement.
  std::string sheet(text);
  if (!sheet.empty() && sheet.back() != '\n') sheet += '\n';
  const Reading read = ReadWithLibcue(sheet);
  if (read.refusal) {
    source.problems.push_back(*read.refusal);
    return source;
  }
  const std::vector<size_t>& lines = sections.trackLines;
  SourceEntry disc{0, "the sheet's TITLE", {}};
  Take(read.disc, kTitle, disc);
  Take(read.disc, kPerformer, disc);
  TakeRemarks(sections.remarks.front(), disc);
  for (size_t index = 0; index < read.tracks.size(); ++index) {
    const auto number = static_cast<uint32_t>(index + 1);
    SourceEntry entry{number, index < lines.size() ? LineName(lines[index]) : "TRACK " + std::to_string(number), {}};
    for (const char* field : kTrackFieldNames) Take(read.tracks[index], field, entry);
    if (!entry.fields.count(kPerformer) && disc.fields.count(kPerformer)) {
      entry.fields[kPerformer] = disc.fields[kPerformer];
    }
    if (!entry.fields.count(kTitle)) entry.fields[kTitle] = "";
    if (index + 1 < sections.remarks.size()) TakeRemarks(sections.remarks[index + 1], entry);
    source.tracks.push_back(std::move(entry));
  }
  if (disc.fields.count(kTitle) || disc.fields.count(kFullTitle)) source.disc = std::move(disc);
  return source;
}

}  // namespace dervo::app::title_import
