/* SPDX-License-Identifier: MIT */
// Titles of the longest kind the recorder holds, 1793 bytes as it keeps them,
// in three kinds of text, for the benchmarks of the title codec and of the
// title commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dervo::bench {

inline constexpr size_t kLongestTitle = 1793;

enum class TitleKind { kAscii, kKana, kKanji };
inline constexpr TitleKind kTitleKinds[] = {TitleKind::kAscii, TitleKind::kKana, TitleKind::kKanji};
const char* TitleKindName(TitleKind kind);

// The recorder's bytes of a 1793-byte title:
//   ascii  printable ASCII, 20 to 7E round and round
//   kana   the recorder's own katakana codes F997 to F9EA round and round, then "!"
//   kanji  Shift-JIS kanji from 889F on, then "!"
std::vector<uint8_t> DeviceTitle(TitleKind kind);

}  // namespace dervo::bench
