// SPDX-License-Identifier: MIT
#include "cli/text_layout.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>

#include "app/title_text.h"
#include "app/utf8.h"

namespace dervo::cli {
namespace {

using app::DecodeUtf8;

// The columns a character takes, as Unicode's width data says (utf8proc); a
// character of ambiguous width counts two where the terminal gives it two.
// Titles and device texts come from code page 932, whose double-byte
// characters are the ambiguous ones such a terminal widens.
size_t CharWidth(char32_t c, bool ambiguousWide) {
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  if (width == 1 && ambiguousWide && c >= 0x80 && app::IsDoubleByteInCodePage932(c)) return 2;
  // Controls take none here; they are shown escaped before they are measured.
  return width < 0 ? 0 : static_cast<size_t>(width);
}

// Calls visit(bytes, width) for each character; a malformed byte counts as
// one column of its own.
template <typename Visit>
void ForEachChar(std::string_view text, bool ambiguousWide, Visit&& visit) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    size_t length = DecodeUtf8(text, pos, c);
    const size_t width = length == 0 ? 1 : CharWidth(c, ambiguousWide);
    if (length == 0) length = 1;
    if (!visit(text.substr(pos, length), width)) return;
    pos += length;
  }
}

// Characters that steer the terminal or the order of text rather than show.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escape[16];
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, pos, c);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[pos])));
      out += escape;
      ++pos;
      continue;
    }
    if (!IsControl(c)) {
      out += text.substr(pos, length);
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else {
      std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
    pos += length;
  }
  return out;
}

size_t DisplayWidth(std::string_view utf8, bool ambiguousWide) {
  size_t width = 0;
  ForEachChar(utf8, ambiguousWide, [&](std::string_view, size_t w) {
    width += w;
    return true;
  });
  return width;
}

std::string FitCell(std::string_view utf8, size_t width, bool alignRight, bool ambiguousWide) {
  std::string cell;
  size_t used = 0;
  const size_t natural = DisplayWidth(utf8, ambiguousWide);
  if (natural <= width) {
    cell = utf8;
    used = natural;
  } else if (width > 0) {
    ForEachChar(utf8, ambiguousWide, [&](std::string_view bytes, size_t w) {
      if (used + w > width - 1) return false;  // keep one column for the ellipsis
      cell += bytes;
      used += w;
      return true;
    });
    cell += "\xE2\x80\xA6";  // …
    ++used;
  }
  const std::string padding(width > used ? width - used : 0, ' ');
  return alignRight ? padding + cell : cell + padding;
}

std::string FormatTable(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                        size_t lineWidth, bool ambiguousWide) {
  std::vector<size_t> widths;
  for (size_t c = 0; c < columns.size(); ++c) {
    size_t width = DisplayWidth(columns[c].heading, ambiguousWide);
    for (const auto& row : rows) {
      if (c < row.size()) width = std::max(width, DisplayWidth(row[c], ambiguousWide));
    }
    widths.push_back(width);
  }
  // Too wide for the line: narrow the widest column that may be cut, one
  // column at a time, down to the width of its heading.
  size_t total = columns.empty() ? 0 : 2 * (columns.size() - 1);
  for (size_t width : widths) total += width;
  while (lineWidth != 0 && total > lineWidth) {
    size_t widest = columns.size();
    for (size_t c = 0; c < columns.size(); ++c) {
      const bool cuttable = columns[c].shrinks && widths[c] > DisplayWidth(columns[c].heading, ambiguousWide);
      if (cuttable && (widest == columns.size() || widths[c] > widths[widest])) widest = c;
    }
    if (widest == columns.size()) break;
    --widths[widest];
    --total;
  }
  std::string out;
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) text += "  ";
      text += FitCell(c < cells.size() ? cells[c] : "", widths[c], columns[c].align == Align::kRight, ambiguousWide);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    out += text + "\n";
  };
  std::vector<std::string> headings;
  for (const auto& column : columns) headings.push_back(column.heading);
  line(headings);
  for (const auto& row : rows) line(row);
  return out;
}

std::string UsageBar(const std::vector<uint64_t>& trackBytes, uint64_t freeBytes, size_t width) {
  static const char* const kTrackShades[] = {"\xE2\x96\x88", "\xE2\x96\x93"};  // █ ▓
  static const char* const kFreeShade = "\xE2\x96\x91";                        // ░
  uint64_t total = freeBytes;
  for (uint64_t bytes : trackBytes) total += bytes;

  // Cumulative rounding, so that the runs always add up to the whole width.
  std::vector<size_t> runs;
  uint64_t sum = 0;
  size_t placed = 0;
  for (uint64_t bytes : trackBytes) {
    sum += bytes;
    size_t end = total == 0 ? 0 : static_cast<size_t>((static_cast<long double>(sum) * width) / total + 0.5L);
    if (end <= placed && placed < width) end = placed + 1;  // a short track still shows
    end = std::min(end, width);
    runs.push_back(end - placed);
    placed = end;
  }
  std::string bar = "[";
  for (size_t i = 0; i < runs.size(); ++i) {
    for (size_t k = 0; k < runs[i]; ++k) bar += kTrackShades[i % 2];
  }
  for (size_t k = placed; k < width; ++k) bar += kFreeShade;
  return bar + "]";
}

std::string FormatBytes(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

}  // namespace dervo::cli
