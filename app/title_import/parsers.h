/* SPDX-License-Identifier: MIT */
// The parsers behind ParseSource and ReadSource, one file each, and what they
// share: lines and their numbers, UTF-8 checks, track numbers; and what
// libcue reads, which the CUE export keeps to as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/title_import/source.h"
#include "app/track_limit.h"

namespace dervo::app::title_import {

// The most TRACKs a CUE sheet numbers (01 to 99), and the longest word or
// quoted value libcue reads whole (its buffer's 1022 bytes; a quoted one's
// counted between the quotes, a \" as two).
constexpr size_t kCueTracksMax = 99;
constexpr size_t kCueValueBytesMax = 1022;

TitleSource ParseText(std::string_view text);
TitleSource ParseCsv(std::string_view text);
TitleSource ParseJson(std::string_view text);
TitleSource ParseCue(std::string_view text);
TitleSource ReadTagFolder(const std::string& folder);
// The "KEY=value" entries of a Vorbis comment as it lies in a file (after its
// packet's own header), each as it is, not checked; those the block holds
// whole, when it ends early.
std::vector<std::string_view> VorbisCommentEntries(std::string_view block);

// The text without a leading UTF-8 byte order mark.
std::string_view WithoutBom(std::string_view text);
// Whether the text is well-formed UTF-8 with no NUL.
bool IsUtf8Text(std::string_view text);
// The lines of a text, each without its '\n' (a '\r' before it stays); line
// k is at k - 1. A last line without '\n' counts; a final '\n' ends the text.
std::vector<std::string_view> Lines(std::string_view text);
// "line 4".
std::string LineName(size_t line);
// A track number as a source writes it ("3", " 03 ", "3/12"): 1 to kTrackMax.
std::optional<uint32_t> ParseTrackNumber(std::string_view text);
// Puts the source's tracks in track order, each once: a track named again is
// a problem, and the first naming counts.
void FinishTracks(TitleSource& source);

}  // namespace dervo::app::title_import
