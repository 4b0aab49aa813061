/* SPDX-License-Identifier: MIT */
// Text as the recorder holds it, and as a person reads it in a disc file.
//
// The recorder stores titles in its own code page: Shift-JIS (code page 932)
// plus private double-byte codes (lead bytes F6 to F9) for Roman numerals,
// circled numbers and ideographs, full-width ASCII and katakana. A disc file
// keeps those bytes exactly, in hex, and beside them a UTF-8 rendering where
// every byte has one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "simulator/state.h"
#include "src/codec/title_width.h"

namespace dervo::sim {

// "4C 50 3A": upper-case pairs separated by single spaces.
std::string ToHex(const uint8_t* bytes, size_t count);
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }
// Pairs of hex digits, spaces between pairs allowed; nullopt for anything else.
std::optional<Bytes> ParseHex(std::string_view hex);
// The value of one hex digit, either case; -1 for any other character.
int HexDigit(char c);

// The UTF-8 rendering of the recorder's bytes; nullopt when a byte or a pair
// has none (control bytes, a lone lead byte, an unassigned code).
std::optional<std::string> RenderDeviceText(const Bytes& bytes);

// The width's one word, the codec's; the encoding below is the simulator's own.
using TitleWidth = dervo::TitleWidth;
// The bytes the recorder itself stores for this text typed on it: in a
// half-width title ASCII and half-width katakana as single bytes, in a
// full-width title ASCII and katakana as its private double-byte codes;
// symbols and kanji as Shift-JIS. nullopt when a character has no code or the
// text is not UTF-8.
std::optional<Bytes> EncodeDeviceText(std::string_view utf8, TitleWidth width);

}  // namespace dervo::sim
