/* SPDX-License-Identifier: MIT */
// Where a batch of titles comes from: a text, CSV/TSV, JSON or CUE source, or
// the tags of a folder of audio files, read into one list of fields per
// track. Nothing here knows the disc; plan.h sets the source against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/words.h"

namespace dervo::app::title_import {

enum class SourceFormat { kText, kCsv, kJson, kCue, kTags };
// The formats as --format and the page's "format" name them; "tsv" is kCsv too.
inline constexpr EnumWord<SourceFormat> kFormatWords[] = {{SourceFormat::kText, "text"}, {SourceFormat::kCsv, "csv"},
                                                          {SourceFormat::kCsv, "tsv"},   {SourceFormat::kJson, "json"},
                                                          {SourceFormat::kCue, "cue"},   {SourceFormat::kTags, "tags"}};
inline const char* FormatWord(SourceFormat format) { return WordOf(kFormatWords, format); }
inline std::optional<SourceFormat> ParseFormat(std::string_view name) { return ValueOf(kFormatWords, name); }
// The format a path names by its extension (a folder is kTags), or nullopt.
std::optional<SourceFormat> GuessFormat(const std::string& path);

// The fields a source entry may carry. kTitle goes to the title the width
// choice names (plan.h); kHalfTitle and kFullTitle name their title
// themselves (the JSON document, the export's columns). The others are there
// for a template: "{performer} - {title}".
inline constexpr const char* kTitle = "title";
inline constexpr const char* kHalfTitle = "half";
inline constexpr const char* kFullTitle = "full";
inline constexpr const char* kPerformer = "performer";

// The disc or one track as the source gives it.
struct SourceEntry {
  uint32_t track = 0;                         // from 1; 0 for the disc
  std::string where;                          // "line 4", "file 04 Song.flac": for messages
  std::map<std::string, std::string> fields;  // UTF-8
};

// Something the source itself gets wrong (not UTF-8, a row without a track
// number, a track named twice), or a title the recorder cannot hold (plan.h).
struct Problem {
  std::string where;      // "line 4", "file 04 Song.flac", or "" for the source as a whole
  uint32_t track = 0;     // 0: the disc, or no track in particular
  std::string character;  // UTF-8, when the problem is one character
  std::string why;
};

struct TitleSource {
  SourceFormat format = SourceFormat::kText;
  std::optional<SourceEntry> disc;
  std::vector<SourceEntry> tracks;  // in track order, each track once
  std::vector<Problem> problems;
};

// The largest source read (a CUE sheet or list of 254 tracks is a few KiB),
// and the most audio files a folder may hold.
inline constexpr size_t kSourceBytesMax = 4u << 20;
inline constexpr size_t kFolderFilesMax = 4096;

// A source from its bytes (an upload, a file's content). kTags takes no bytes:
// use ReadFolder or ParseAudioFile.
TitleSource ParseSource(std::string_view bytes, SourceFormat format);

// A source from a file, or for kTags from a folder of audio files (FLAC, MP3,
// Ogg, M4A) taken in track-number order. Throws a Failure when the file or
// folder cannot be read.
TitleSource ReadSource(const std::string& path, SourceFormat format);

}  // namespace dervo::app::title_import
