// SPDX-License-Identifier: MIT
#include "app/title_import/export.h"

#include <cstdio>

#include "app/failure.h"
#include "app/title_import/parsers.h"
#include "app/utf8.h"

namespace dervo::app::title_import {
namespace {

// Throws when `title` holds what a line-based format cannot carry.
void CheckCarried(const std::string& title, const std::string& owner, SourceFormat format) {
  for (size_t pos = 0; pos < title.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(title, pos, c);
    if (length == 0) break;
    // Tab, carriage return and line feed all fall below 0x20, so a title that passes can neither
    // break a line nor add a column. The text export relies on this, as it writes titles with no
    // quoting at all.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      throw Failure("the title of " + owner + " holds the control character " + CodePointName(c) + ", which a " +
                        FormatWord(format) + " export cannot carry (--format json can)",
                    FailureKind::kUsage);
    }
    pos += length;
  }
}

// Quotes a field only where a separator, a quote, a line break or an outer space calls for it, and
// doubles the quotes inside: 7" mix, live becomes "7"" mix, live". Semicolon and tab count as
// separators here too, although the rows are joined with commas. An empty text stays bare.
std::string CsvField(const std::string& text) {
  const bool plain = text.find_first_of(",\";\t\r\n") == std::string::npos &&
                     (text.empty() || (text.front() != ' ' && text.back() != ' '));
  if (plain) return text;
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The outer quotes are written even for an empty title, and an inner quote becomes \", which
// Unescaped in cue_source.cpp turns back on import.
std::string CueString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

// mm:ss:ff, 75 frames a second, as CUE sheets count.
std::string CueTime(uint64_t ms) {
  // The division drops a part frame: 61500 ms gives 4612 frames, written 01:01:37. Minutes are not
  // wrapped into hours, so a start past 99 minutes takes three digits.
  const uint64_t frames = ms * 75 / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(frames / 75 / 60),
                static_cast<unsigned long long>(frames / 75 % 60), static_cast<unsigned long long>(frames % 75));
  return text;
}

std::string TrackOwner(uint32_t number) { return "track " + std::to_string(number); }

}  // namespace

// JSON returns before the title checks, since its document can hold control characters. For the
// line-based formats every title is checked before any output is built, so a refusal never leaves
// a partial export.
std::string ExportTitles(const DiscReport& report, SourceFormat format) {
  if (format == SourceFormat::kJson) return DiscJson(report).Dump();
  if (format == SourceFormat::kTags) throw Failure("titles cannot be exported as audio tags", FailureKind::kUsage);
  CheckCarried(report.title, "the disc", format);
  CheckCarried(report.fullTitle, "the disc", format);
  for (const TrackReport& track : report.tracks) {
    CheckCarried(track.title, TrackOwner(track.number), format);
    CheckCarried(track.fullTitle, TrackOwner(track.number), format);
  }
  std::string out;
  switch (format) {
    case SourceFormat::kText:
      out = "# disc: " + report.title + "\t" + report.fullTitle + "\n";
      for (const TrackReport& track : report.tracks) out += track.title + "\t" + track.fullTitle + "\n";
      break;
    case SourceFormat::kCsv:
      out = "track,half-width title,full-width title,disc title,full-width disc title\r\n";
      for (const TrackReport& track : report.tracks) {
        // The disc's titles go on the first track's row; the other rows leave those two columns
        // empty but keep their commas, as in "2,a,b,,".
        const bool first = track.number == report.tracks.front().number;
        out += std::to_string(track.number) + "," + CsvField(track.title) + "," + CsvField(track.fullTitle) + "," +
               (first ? CsvField(report.title) + "," + CsvField(report.fullTitle) : std::string(",")) + "\r\n";
      }
      // With no tracks there is no row to carry the disc's titles, so one is written with its
      // three track columns empty.
      if (report.tracks.empty()) out += ",,," + CsvField(report.title) + "," + CsvField(report.fullTitle) + "\r\n";
      break;
    case SourceFormat::kCue: {
      // The test is on the last track's number, not on the count, because that number is what the
      // TRACK line prints.
      if (!report.tracks.empty() && report.tracks.back().number > kCueTracksMax) {
        throw Failure("a CUE sheet holds at most " + std::to_string(kCueTracksMax) + " tracks, and the disc has " +
                          std::to_string(report.tracks.back().number) + " (--format text, csv or json hold them all)",
                      FailureKind::kUsage);
      }
      // A title libcue would cut or overrun is refused, so that the sheet
      // imports back to the titles it was written from.
      const auto checkLength = [](const std::string& title, const char* width, const std::string& owner) {
        // Measured after escaping and without the two outer quotes, so an inner quote counts
        // twice: 1000 bytes of which 23 are quotes make 1023.
        const size_t bytes = CueString(title).size() - 2;
        if (bytes > kCueValueBytesMax) {
          throw Failure(std::string("the ") + width + " title of " + owner + " takes " + std::to_string(bytes) +
                            " bytes in a CUE sheet, which holds at most " + std::to_string(kCueValueBytesMax) +
                            " in a title (--format text, csv or json hold it)",
                        FailureKind::kUsage);
        }
      };
      checkLength(report.title, "half-width", "the disc");
      checkLength(report.fullTitle, "full-width", "the disc");
      for (const TrackReport& track : report.tracks) {
        checkLength(track.title, "half-width", TrackOwner(track.number));
        checkLength(track.fullTitle, "full-width", TrackOwner(track.number));
      }
      // TITLE is what players show: the half-width title, or the full-width
      // one where that is empty, and then REM HALF_WIDTH_TITLE keeps the
      // empty half-width title for the import.
      const auto titles = [](const std::string& half, const std::string& full, const char* indent) {
        std::string lines = indent + std::string("TITLE ") + CueString(half.empty() ? full : half) + "\n";
        if (half.empty() && !full.empty()) lines += indent + std::string("REM HALF_WIDTH_TITLE \"\"\n");
        // Written even when the full-width title is empty, because TakeRemarks on import ignores a
        // section without it and would leave TITLE as a plain title.
        return lines + indent + "REM FULL_WIDTH_TITLE " + CueString(full) + "\n";
      };
      // The disc's lines must come before the first TRACK: ReadSections gives a REM line to the
      // latest TRACK above it, or to the disc when there is none.
      out = titles(report.title, report.fullTitle, "");
      out += "FILE \"disc.wav\" WAVE\n";
      // The sum is kept in milliseconds and turned into frames only when printed, so rounding does
      // not build up: after two tracks of 1500 ms the third starts at frame 225, not at twice 112.
      uint64_t start = 0;
      for (const TrackReport& track : report.tracks) {
        char number[16];
        std::snprintf(number, sizeof number, "%02u", track.number);
        out += std::string("  TRACK ") + number + " AUDIO\n";
        out += titles(track.title, track.fullTitle, "    ");
        out += "    INDEX 01 " + CueTime(start) + "\n";
        start += track.durationMs;
      }
      break;
    }
    case SourceFormat::kJson:
    case SourceFormat::kTags:
      break;
  }
  return out;
}

}  // namespace dervo::app::title_import
