// The constant tables of the title codec. The recorder keeps titles in
// Shift-JIS extended with private double-byte codes (lead bytes F6 to F9) for
// ASCII, katakana and a few symbols; these tables map between the two.
#pragma once

#include <array>
#include <cstdint>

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
extern const std::array<DeviceRange, 5> DeviceRangeTable;

// Index: device code - 0xF840 (ASCII) and device code - 0xF997 (katakana,
// without its voicing mark).
extern const std::array<uint8_t, 96> DeviceAsciiTable;
extern const std::array<uint8_t, 84> DeviceKanaTable;

// Device katakana that come out with a voicing mark (0xDE) or a semi-voicing
// mark (0xDF) behind them, and the three that pass through unchanged. Sorted.
extern const std::array<uint16_t, 21> VoicedDeviceCodes;
extern const std::array<uint16_t, 5> SemiVoicedDeviceCodes;
extern const std::array<uint16_t, 3> PassedThroughDeviceCodes;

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

// The double-byte codes a full-width title may carry unchanged: the symbol,
// digit, Latin, kana, Greek, Cyrillic, box-drawing and kanji rows of JIS X 0208
// in Shift-JIS, then the recorder's private area. Bounds inclusive.
struct CodeRange {
  uint16_t first;
  uint16_t last;
};
extern const std::array<CodeRange, 23> LegalTitleRanges;

// "LP:", in front of the half-width title of a track recorded in long play.
inline constexpr std::array<uint8_t, 3> kLongPlayPrefix = {0x4C, 0x50, 0x3A};
inline constexpr std::array<uint32_t, 3> kLongPlayTrackModes = {0x140, 0x150, 0x1A0};

}  // namespace dervo
