// SPDX-License-Identifier: MIT
#include "titles.h"

namespace dervo::bench {

const char* TitleKindName(TitleKind kind) {
  switch (kind) {
    case TitleKind::kAscii:
      return "ascii";
    case TitleKind::kKana:
      return "kana";
    case TitleKind::kKanji:
      return "kanji";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

std::vector<uint8_t> DeviceTitle(TitleKind kind) {
  std::vector<uint8_t> title;
  if (kind == TitleKind::kAscii) {
    // 95 characters to a round: i = 94 gives 7E, i = 95 gives 20 again.
    for (size_t i = 0; i < kLongestTitle; ++i) title.push_back(static_cast<uint8_t>(0x20 + i % 95));
    return title;
  }
  uint16_t code = kind == TitleKind::kKana ? 0xF997 : 0x889F;
  // Codes take two bytes and the length is odd, so the loop stops at 1792 bytes, 896 codes, and
  // the "!" fills the last byte.
  while (title.size() + 2 <= kLongestTitle) {
    title.push_back(static_cast<uint8_t>(code >> 8));
    title.push_back(static_cast<uint8_t>(code));
    if (kind == TitleKind::kKana) {
      code = code == 0xF9EA ? 0xF997 : code + 1;
    } else {
      // The next Shift-JIS trail byte, skipping 7F, then the next lead byte.
      const uint8_t trail = static_cast<uint8_t>(code);
      if (trail == 0xFC) {
        // 88FC is followed by 8940: the lead byte goes up by one and the trail byte starts again
        // at 40.
        code = static_cast<uint16_t>((code & 0xFF00) + 0x0100 + 0x40);
      } else {
        code = static_cast<uint16_t>(code + (trail == 0x7E ? 2 : 1));
      }
    }
  }
  title.push_back('!');
  return title;
}

}  // namespace dervo::bench
