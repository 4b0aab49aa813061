// SPDX-License-Identifier: MIT
#include "codec/title_codec.h"

#include <algorithm>
#include <array>

#include "codec/title_tables.h"

namespace dervo {
namespace {

// A unit starting here may take the text to kTitleTextMax bytes, no further.
constexpr uint32_t kHostStopPosition = kTitleTextMax - 1;
constexpr uint16_t kIdeographicSpace = 0x8140;
constexpr uint8_t kVoicingMark = 0xDE;
constexpr uint8_t kSemiVoicingMark = 0xDF;

constexpr bool InRange(uint32_t value, uint32_t first, uint32_t last) { return value >= first && value <= last; }

// Bytes the recorder and the host share one to one.
bool IsSingleByteTitleChar(uint8_t b) { return InRange(b, 0x20, 0x7E) || InRange(b, 0xA6, 0xDF); }

// The lowest and highest device code of any row: most codes of a title lie
// outside and need no row search.
constexpr uint16_t kDeviceCodesFirst =
    std::min_element(DeviceRangeTable.begin(), DeviceRangeTable.end(), [](const DeviceRange& a, const DeviceRange& b) {
      return a.deviceFirst < b.deviceFirst;
    })->deviceFirst;
constexpr uint16_t kDeviceCodesLast =
    std::max_element(DeviceRangeTable.begin(), DeviceRangeTable.end(), [](const DeviceRange& a, const DeviceRange& b) {
      return a.deviceLast < b.deviceLast;
    })->deviceLast;

// Row numbers are ints, as ConvertDeviceCode takes them; every caller has
// checked that the row exists.
const DeviceRange& Row(int row) { return DeviceRangeTable[static_cast<size_t>(row)]; }

int FindDeviceRow(uint16_t code) {
  if (code < kDeviceCodesFirst || code > kDeviceCodesLast) return -1;
  for (int row = 0; row < static_cast<int>(DeviceRangeTable.size()); ++row) {
    if (InRange(code, Row(row).deviceFirst, Row(row).deviceLast)) return row;
  }
  return -1;
}

// Rows 0 to 2 read from the host side: the 0x87 symbols the recorder keeps in
// its private area.
const DeviceRange* FindHostOffsetRow(uint16_t code) {
  for (int row : {kRangeRoman, kRangeCircled, kRangeIdeograph}) {
    if (InRange(code, Row(row).hostFirst, Row(row).hostLast)) return &Row(row);
  }
  return nullptr;
}

// The one full-width code of a half-width kana and the voicing mark behind
// it, or 0 when the two bytes are no such pair.
uint16_t JoinedKanaCode(uint8_t b, uint8_t t) {
  if (t == kVoicingMark) {
    if (b == 0xB3) return 0x8394;
    if (InRange(b, 0xB6, 0xCE)) return VoicedKanaTable[b - 0xB6];
  } else if (t == kSemiVoicingMark && InRange(b, 0xCA, 0xCE)) {
    return SemiVoicedKanaTable[b - 0xCA];
  }
  return 0;
}

char* PutCode(char* dest, uint16_t code) {
  dest[0] = static_cast<char>(code >> 8);
  dest[1] = static_cast<char>(code);
  return dest + 2;
}

// A device code of row `row` to host bytes; the number written.
inline int RowCodeToHost(int row, uint16_t code, char* dest) {
  const DeviceRange& range = Row(row);
  const uint32_t index = code - range.deviceFirst;
  if (row == kRangeAscii) {
    dest[0] = static_cast<char>(DeviceAsciiTable[index]);
    return 1;
  }
  if (row != kRangeKana) {
    PutCode(dest, static_cast<uint16_t>(range.hostFirst + index));
    return 2;
  }
  const uint8_t suffix = DeviceKanaSuffix[index];
  if (suffix == kKanaPassedThrough) {
    PutCode(dest, code);
    return 2;
  }
  dest[0] = static_cast<char>(DeviceKanaTable[index]);
  if (suffix == 0) return 1;
  dest[1] = static_cast<char>(suffix);  // the voicing or semi-voicing mark
  return 2;
}

bool IsLongPlay(uint32_t trackMode) {
  return std::find(kLongPlayTrackModes.begin(), kLongPlayTrackModes.end(), trackMode) != kLongPlayTrackModes.end();
}

// One host byte of a half-width title. kanaMode 1 lets the half-width katakana
// through (the prolonged-sound mark as a hyphen) and blanks the caret.
constexpr uint8_t HalfWidthByte(uint8_t b, bool kana) {
  if (InRange(b, 0x20, 0x5A) || InRange(b, 0x5F, 0x7A)) return b;
  if (b == 0x5E) return kana ? 0x20 : b;
  if (b == 0xB0) return kana ? 0x2D : 0x20;
  if (InRange(b, 0xA6, 0xDF)) return kana ? b : 0x20;
  return 0x20;
}

// The same for every byte, without kana and with: one lookup a byte.
constexpr std::array<std::array<uint8_t, 256>, 2> kHalfWidthBytes = [] {
  std::array<std::array<uint8_t, 256>, 2> bytes{};
  for (unsigned b = 0; b < 256; ++b) {
    bytes[0][b] = HalfWidthByte(static_cast<uint8_t>(b), false);
    bytes[1][b] = HalfWidthByte(static_cast<uint8_t>(b), true);
  }
  return bytes;
}();

void ConvertToHalfWidth(uint8_t* dest, const uint8_t* source, uint32_t trackMode, bool kana, int32_t limit) {
  int32_t n = 0;
  // The prefix is written only where it fits, so the text stays within limit.
  if (IsLongPlay(trackMode) && static_cast<int32_t>(kLongPlayPrefix.size()) < limit) {
    std::copy(kLongPlayPrefix.begin(), kLongPlayPrefix.end(), dest);
    n = static_cast<int32_t>(kLongPlayPrefix.size());
  }
  const std::array<uint8_t, 256>& table = kHalfWidthBytes[kana ? 1 : 0];
  // n + 1 < limit, not n < limit - 1: the most negative limit must not overflow.
  for (; *source != 0 && n + 1 < limit; ++source, ++n) dest[n] = table[*source];
  dest[n] = 0;
}

void ConvertToFullWidth(uint8_t* dest, const uint8_t* source, int32_t limit) {
  int32_t n = 0;
  while (*source != 0 && n + 1 < limit) {
    const uint8_t b = source[0];
    const uint8_t t = source[1];  // at worst the terminating zero
    const uint16_t pair = static_cast<uint16_t>(b << 8 | t);
    uint16_t code = kIdeographicSpace;
    int advance = 1;
    bool last = false;
    // A kana with its voicing mark is one code, before the kana alone.
    if (const uint16_t joined = JoinedKanaCode(b, t)) {
      code = joined;
      advance = 2;
    } else if (FullWidthSingleByteCodes[b] != 0) {
      code = FullWidthSingleByteCodes[b];
    } else if (const DeviceRange* row = FindHostOffsetRow(pair)) {
      code = static_cast<uint16_t>(row->deviceFirst + (pair - row->hostFirst));
      advance = 2;
    } else if (t == 0) {
      last = true;  // a lead byte without its trail: a space, and the end
    } else {
      code = IsLegalTitleCode(pair) ? pair : kIdeographicSpace;
      advance = 2;
    }
    PutCode(reinterpret_cast<char*>(dest + n), code);
    n += 2;
    if (last) break;
    source += advance;
  }
  dest[n] = 0;
}

}  // namespace

int32_t ConvertTitleToHost(char* dest, const uint8_t* source, uint32_t length) {
  uint32_t pos = 0;
  int32_t prefixed = 0;
  if (length >= kLongPlayPrefix.size() && std::equal(kLongPlayPrefix.begin(), kLongPlayPrefix.end(), source)) {
    pos = static_cast<uint32_t>(kLongPlayPrefix.size());
    prefixed = 1;
  }
  char* out = dest;
  while (pos < length && pos < kHostStopPosition) {
    const uint8_t b = source[pos];
    if (IsSingleByteTitleChar(b)) {
      *out++ = static_cast<char>(b);
      ++pos;
      continue;
    }
    // The trail of a unit that starts on the last byte is the zero behind the text.
    const uint8_t t = pos + 1 < length ? source[pos + 1] : 0;
    const uint16_t code = static_cast<uint16_t>(b << 8 | t);
    const int row = FindDeviceRow(code);
    if (row >= 0) {
      out += RowCodeToHost(row, code, out);
    } else {
      out = PutCode(out, code);
    }
    pos += 2;
  }
  *out = 0;
  return prefixed;
}

int ConvertDeviceCode(int row, uint16_t code, char* dest) {
  if (row < 0 || row >= static_cast<int>(DeviceRangeTable.size()) ||
      !InRange(code, Row(row).deviceFirst, Row(row).deviceLast)) {
    PutCode(dest, code);
    return 2;
  }
  return RowCodeToHost(row, code, dest);
}

void ConvertTitleToDevice(uint8_t* dest, const char* source, TitleWidth width, uint32_t trackMode, uint8_t kanaMode,
                          int32_t limit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(source);
  if (width == TitleWidth::kHalf) {
    ConvertToHalfWidth(dest, bytes, trackMode, kanaMode == 1, limit);
  } else {
    ConvertToFullWidth(dest, bytes, limit);
  }
}

int IsLegalTitleCode(uint16_t code) { return static_cast<int>(LegalTitleCodes[code / 64] >> (code % 64) & 1u); }

bool IsStorableTitleCode(uint16_t code) { return FindHostOffsetRow(code) != nullptr || IsLegalTitleCode(code) != 0; }

bool IsShiftJisDoubleByte(uint8_t lead, uint8_t trail) {
  return (InRange(lead, 0x81, 0x9F) || InRange(lead, 0xE0, 0xFC)) &&
         (InRange(trail, 0x40, 0x7E) || InRange(trail, 0x80, 0xFC));
}

uint32_t CountSingleByteChars(const char* text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  uint32_t count = 0;
  while (*s != 0) {
    if (IsShiftJisDoubleByte(s[0], s[1])) {
      s += 2;
    } else {
      ++s;
      ++count;
    }
  }
  return count;
}

}  // namespace dervo
