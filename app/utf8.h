/* SPDX-License-Identifier: MIT */
// Walking UTF-8 text one character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dervo::app {

// The length of the well-formed UTF-8 character at `pos` (1 to 4) and its code
// point, or 0 for a malformed, overlong or surrogate sequence.
inline size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[pos + i]); };
  const uint8_t lead = byte(0);
  size_t length;
  char32_t minimum;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// "U+30AB" for messages about one character.
inline std::string CodePointName(char32_t codePoint) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (char32_t rest = codePoint; rest != 0 || digits.size() < 4; rest >>= 4)
    digits.insert(digits.begin(), kHex[rest & 0xF]);
  return "U+" + digits;
}

// The text as a message may carry it: each byte that is no part of a
// well-formed character becomes U+FFFD.
inline std::string WellFormedUtf8(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, pos, c);
    out += length == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(pos, length);
    pos += length == 0 ? 1 : length;
  }
  return out;
}

}  // namespace dervo::app
