/* SPDX-License-Identifier: MIT */
// Laying text out in a terminal: widths of UTF-8 text in columns, padded and
// cut cells, tables, byte counts and hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dervo::cli {

// Text from outside (titles, device names and texts, paths) made safe to show
// in a terminal: control characters (C0, DEL, C1), line and paragraph
// separators and the bidirectional controls, which could move the cursor,
// retitle the window, forge lines or reorder what is shown, become visible
// escapes (\r, \x1B, \u202E), and so do bytes that are no UTF-8. All
// other text, kana and symbols included, is kept as it is.
std::string VisibleText(std::string_view text);

// Columns the text takes in a terminal: East Asian wide and full-width
// characters take two, combining marks none, the rest one; the characters of
// ambiguous width (★ ♪ ① Ⅱ, Greek, Cyrillic) two with `ambiguousWide`, as a
// terminal set for East Asian text shows them.
size_t DisplayWidth(std::string_view utf8, bool ambiguousWide = false);

// The text cut to `width` columns (ending in "…" when cut) and padded with
// spaces to exactly `width`, on the right (left-aligned) or on the left.
std::string FitCell(std::string_view utf8, size_t width, bool alignRight = false, bool ambiguousWide = false);

enum class Align { kLeft, kRight };
struct Column {
  std::string heading;
  Align align = Align::kLeft;
  bool shrinks = false;  // may be cut to make a line fit
};

// A table with a heading row, columns two spaces apart, each as wide as its
// widest cell, each line ending in a newline and without trailing blanks.
// With a `lineWidth`, the columns that shrink are cut, the widest first, down
// to their heading's width, until the lines fit where they can; without one
// nothing is cut.
std::string FormatTable(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                        size_t lineWidth = 0, bool ambiguousWide = false);

// A one-line picture of the disc: one run of blocks per track, alternating
// two shades, and the free space in a light shade, all in proportion, exactly
// `width` columns between the brackets. Every track gets at least one column
// while there is room.
std::string UsageBar(const std::vector<uint64_t>& trackBytes, uint64_t freeBytes, size_t width);

// "512 bytes", "1.5 KiB", "22.4 MiB", "1.2 GiB".
std::string FormatBytes(uint64_t bytes);

// "00 18 09" for the bytes given.
std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace dervo::cli
