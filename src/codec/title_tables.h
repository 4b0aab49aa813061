/* SPDX-License-Identifier: MIT */
// The constant tables of the title codec. The recorder keeps titles in
// Shift-JIS extended with private double-byte codes (lead bytes F6 to F9) for
// ASCII, katakana and a few symbols; these tables map between the two.
#pragma once

#include <array>
#include <cstdint>

#include "codec/title_codec.h"

namespace dervo {

// One row of DeviceRangeTable, all bounds inclusive.
struct DeviceRange {
  uint16_t hostFirst;
  uint16_t hostLast;
  uint16_t deviceFirst;
  uint16_t deviceLast;
};

// Rows 0 to 2 convert by offset (Roman numerals, circled numbers, circled
// ideographs), row 3 through DeviceAsciiTable, row 4 through DeviceKanaTable.
inline constexpr int kRangeRoman = 0;
inline constexpr int kRangeCircled = 1;
inline constexpr int kRangeIdeograph = 2;
inline constexpr int kRangeAscii = 3;
inline constexpr int kRangeKana = 4;
// Here rather than with the other tables, so that the row search compiles to
// five compares with constants.
inline constexpr std::array<DeviceRange, 5> DeviceRangeTable = {{
    {0x8754, 0x875D, 0xF6BF, 0xF6C8},  // Roman numerals I to X
    {0x8740, 0x8753, 0xF6C9, 0xF6DC},  // circled numbers 1 to 20
    {0x8785, 0x8789, 0xF6E5, 0xF6E9},  // circled ideographs
    {0x0020, 0x007E, 0xF840, 0xF89F},  // ASCII
    {0x00A6, 0x00DF, 0xF997, 0xF9EA},  // half-width katakana
}};

// Index: device code - 0xF840 (ASCII) and device code - 0xF997 (katakana,
// without its voicing mark).
extern const std::array<uint8_t, 96> DeviceAsciiTable;
extern const std::array<uint8_t, 84> DeviceKanaTable;

// Device katakana that come out with a voicing mark (0xDE) or a semi-voicing
// mark (0xDF) behind them, and the three that pass through unchanged. Sorted.
extern const std::array<uint16_t, 21> VoicedDeviceCodes;
extern const std::array<uint16_t, 5> SemiVoicedDeviceCodes;
extern const std::array<uint16_t, 3> PassedThroughDeviceCodes;
// The same three lists indexed directly by device code - 0xF997: the mark
// that follows the katakana byte (0xDE or 0xDF), 0 for none, or
// kKanaPassedThrough.
inline constexpr uint8_t kKanaPassedThrough = 0x01;
extern const std::array<uint8_t, 84> DeviceKanaSuffix;

// Host single bytes to full-width codes: FullWidthSymbolTable holds five runs
// of host bytes back to back; FullWidthSymbolRuns says where each begins.
struct SymbolRun {
  uint8_t first;
  uint8_t last;
  uint8_t offset;  // index of `first` in FullWidthSymbolTable
};
extern const std::array<SymbolRun, 5> FullWidthSymbolRuns;
extern const std::array<uint16_t, 38> FullWidthSymbolTable;
// Index: host byte - 0xA6, 0xB6 (with 0xDE behind it), 0xCA (with 0xDF).
extern const std::array<uint16_t, 58> FullWidthKanaTable;
extern const std::array<uint16_t, 25> VoicedKanaTable;
extern const std::array<uint16_t, 5> SemiVoicedKanaTable;

// The full-width code of each single host byte that becomes one code on its
// own: the symbols, digits and Latin letters, the half-width katakana (each
// without a voicing mark joined to it) and the control bytes; 0 for the bytes
// that begin a double-byte character. Derived from the tables above.
extern const std::array<uint16_t, 256> FullWidthSingleByteCodes;

// The double-byte codes a full-width title may carry unchanged: the symbol,
// digit, Latin, kana, Greek, Cyrillic, box-drawing and kanji rows of JIS X 0208
// in Shift-JIS, then the recorder's private area. Bounds inclusive.
struct CodeRange {
  uint16_t first;
  uint16_t last;
};
extern const std::array<CodeRange, 23> LegalTitleRanges;
// Every legal title code as one bit (code / 64, bit code % 64): in one of the
// ranges, with a Shift-JIS lead byte of the title rows (81-9F, E0-EF, F6-F9)
// and a trail byte 40-FC other than 7F.
extern const std::array<uint64_t, 1024> LegalTitleCodes;

// "LP:", in front of the half-width title of a track recorded in long play.
inline constexpr std::array<uint8_t, kLongPlayPrefixSize> kLongPlayPrefix = {0x4C, 0x50, 0x3A};
inline constexpr std::array<uint32_t, 3> kLongPlayTrackModes = {0x140, 0x150, 0x1A0};

}  // namespace dervo
