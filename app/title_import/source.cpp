// SPDX-License-Identifier: MIT
#include "app/title_import/source.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "app/failure.h"
#include "app/title_import/parsers.h"
#include "app/utf8.h"

namespace dervo::app::title_import {

std::optional<SourceFormat> GuessFormat(const std::string& path) {
  std::error_code error;
  // Tested before the extension, so a folder called "album.csv" is still kTags. With `error`
  // passed, a path that does not exist throws nothing here and is judged by its extension.
  if (std::filesystem::is_directory(path, error)) return SourceFormat::kTags;
  std::string extension = std::filesystem::path(path).extension().string();
  // Taken as unsigned char because std::tolower is undefined for negative values, which bytes of a
  // UTF-8 name can be.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".txt") return SourceFormat::kText;
  if (extension == ".csv" || extension == ".tsv") return SourceFormat::kCsv;
  if (extension == ".json") return SourceFormat::kJson;
  if (extension == ".cue") return SourceFormat::kCue;
  return std::nullopt;
}

TitleSource ParseSource(std::string_view bytes, SourceFormat format) {
  switch (format) {
    case SourceFormat::kText:
      return ParseText(bytes);
    case SourceFormat::kCsv:
      return ParseCsv(bytes);
    case SourceFormat::kJson:
      return ParseJson(bytes);
    case SourceFormat::kCue:
      return ParseCue(bytes);
    case SourceFormat::kTags:
      break;
  }
  throw Failure("titles from audio tags are read from a folder of audio files, not from one text", FailureKind::kUsage);
}

TitleSource ReadSource(const std::string& path, SourceFormat format) {
  if (format == SourceFormat::kTags) return ReadTagFolder(path);
  std::error_code error;
  // Asked before opening, since on some platforms a folder opens as a stream and fails only when
  // read.
  if (std::filesystem::is_directory(path, error)) {
    throw Failure("\"" + path + "\" is a folder: a folder is read for its audio files' tags (--format tags)",
                  FailureKind::kUsage);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReadFailure(path, errno);
  // One byte more than the limit, so a file that is too large shows without its size being asked:
  // 4194304 bytes pass, 4194305 are refused.
  std::string bytes(kSourceBytesMax + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case; only badbit
  // means the read itself failed.
  if (in.bad()) throw ReadFailure(path, errno);
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kSourceBytesMax) {
    throw Failure(
        "\"" + path + "\" is larger than a title source can be (" + std::to_string(kSourceBytesMax >> 20) + " MiB)",
        FailureKind::kUsage);
  }
  // `bytes` ends with this call. The result may outlive it because entries and problems hold
  // strings of their own, not views.
  return ParseSource(bytes, format);
}

std::string_view WithoutBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

bool IsUtf8Text(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t codePoint = 0;
    const size_t length = DecodeUtf8(text, pos, codePoint);
    if (length == 0 || codePoint == 0) return false;
    pos += length;
  }
  return true;
}

// "a\n\nb\n" gives "a", "" and "b"; an empty text gives no lines. The views point into `text`,
// which must outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::string LineName(size_t line) { return "line " + std::to_string(line); }

std::optional<uint32_t> ParseTrackNumber(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // "3/12": the track of a total, as tags write it.
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
  // At most five characters, leading zeros included, so the value stays at or below 99999 and
  // cannot overflow before the range is checked.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    // Signs, points and inner spaces are refused, so "3 /12" is no track number although " 3/12 "
    // is.
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > kTrackMax) return std::nullopt;
  return value;
}

void FinishTracks(TitleSource& source) {
  // Must be stable: entries of the same track keep the source's order, which is what makes the
  // first naming win. Sorting also puts repeats side by side, so comparing with the last one kept
  // finds them all.
  std::stable_sort(source.tracks.begin(), source.tracks.end(),
                   [](const SourceEntry& a, const SourceEntry& b) { return a.track < b.track; });
  std::vector<SourceEntry> once;
  for (SourceEntry& entry : source.tracks) {
    if (!once.empty() && once.back().track == entry.track) {
      source.problems.push_back(
          {entry.where, entry.track, "",
           "track " + std::to_string(entry.track) + " is named already, by " + once.back().where});
      continue;
    }
    // The entry is moved only once it is known to stay; a repeat is reported from its own `where`
    // and dropped.
    once.push_back(std::move(entry));
  }
  source.tracks = std::move(once);
}

}  // namespace dervo::app::title_import
