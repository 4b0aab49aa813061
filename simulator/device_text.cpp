// SPDX-License-Identifier: MIT
#include "simulator/device_text.h"

#include "simulator/platform/platform.h"

namespace dervo::sim {
namespace {

// Rows of the recorder's private area that map onto Unicode by offset.
struct PrivateRow {
  uint16_t first, last;
  char32_t unicodeFirst;
};
constexpr PrivateRow kPrivateRows[] = {
    {0xF6BF, 0xF6C8, U'\u2160'},  // Roman numerals I to X
    {0xF6C9, 0xF6DC, U'\u2460'},  // circled numbers 1 to 20
    {0xF6E5, 0xF6E9, U'\u32A4'},  // circled ideographs
    {0xF997, 0xF9EA, U'\u30A1'},  // full-width katakana, small a to vu
};
constexpr uint16_t kPrivateAsciiFirst = 0xF840;
constexpr uint16_t kPrivateAsciiLast = 0xF89F;
constexpr uint16_t kPrivateAsciiGap = 0xF87F;  // no valid trail byte; the recorder shows a space

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Seven characters typed in their JIS X 0208 form, which code page 932 holds
// only in another form: each is stored as the code of that form, and reads
// back as it (the cent sign as the full-width cent sign). Kept here, not left
// to the system's converter, so that every platform stores them alike.
struct JisForm {
  char32_t c;
  uint16_t code;
};
constexpr JisForm kJisForms[] = {
    {U'\u00A2', 0x8191}, {U'\u00A3', 0x8192}, {U'\u00AC', 0x81CA}, {U'\u2014', 0x815C},
    {U'\u2016', 0x8161}, {U'\u2212', 0x817C}, {U'\u301C', 0x8160},
};

bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::optional<std::string> RenderPair(uint16_t code) {
  std::string out;
  for (const PrivateRow& row : kPrivateRows) {
    if (code >= row.first && code <= row.last) {
      AppendUtf8(out, row.unicodeFirst + (code - row.first));
      return out;
    }
  }
  if (code >= kPrivateAsciiFirst && code <= kPrivateAsciiLast) {
    const uint32_t index = code - kPrivateAsciiFirst;
    if (code == kPrivateAsciiGap) return std::string(" ");
    return std::string(1, static_cast<char>(index < 63 ? 0x20 + index : 0x1F + index));
  }
  if ((code >> 8) >= 0xF0) return std::nullopt;  // the rest of the user-defined area has no glyphs
  const auto c = platform::DecodeCodePage932(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF));
  if (!c) return std::nullopt;
  AppendUtf8(out, *c);
  return out;
}

// Decodes UTF-8 into code points; nullopt when it is not UTF-8.
std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + extra >= text.size() && extra > 0) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto t = static_cast<uint8_t>(text[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (t & 0x3F);
    }
    out += c;
    i += 1 + extra;
  }
  return out;
}

void AppendCode(Bytes& out, uint16_t code) {
  out.push_back(static_cast<uint8_t>(code >> 8));
  out.push_back(static_cast<uint8_t>(code & 0xFF));
}

bool EncodeDoubleByte(char32_t c, Bytes& out) {
  for (const PrivateRow& row : kPrivateRows) {
    if (row.first >= 0xF900) continue;  // katakana are chosen by width, not here
    const char32_t last = row.unicodeFirst + (row.last - row.first);
    if (c >= row.unicodeFirst && c <= last) {
      AppendCode(out, static_cast<uint16_t>(row.first + (c - row.unicodeFirst)));
      return true;
    }
  }
  for (const JisForm& form : kJisForms) {
    if (c == form.c) {
      AppendCode(out, form.code);
      return true;
    }
  }
  const auto code = platform::EncodeCodePage932(c);
  if (!code || !IsLeadByte(static_cast<uint8_t>(*code >> 8))) return false;
  AppendCode(out, *code);
  return true;
}

}  // namespace

std::string ToHex(const uint8_t* bytes, size_t count) {
  // A disc file holds thousands of titles: each byte is two digits looked up.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (count == 0) return {};
  std::string text(count * 3 - 1, ' ');
  char* out = text.data();
  for (size_t i = 0; i < count; ++i, out += 3) {
    out[0] = kDigits[bytes[i] >> 4];
    out[1] = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Bytes> ParseHex(std::string_view hex) {
  Bytes bytes;
  int high = -1;
  for (char c : hex) {
    const int v = HexDigit(c);
    if (v < 0 && c == ' ' && high < 0) continue;
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::optional<std::string> RenderDeviceText(const Bytes& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = bytes[i];
    if (b >= 0x20 && b <= 0x7E) {
      out += static_cast<char>(b);
      ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      AppendUtf8(out, U'\uFF61' + (b - 0xA1));
      ++i;
    } else if (IsLeadByte(b) && i + 1 < bytes.size()) {
      auto pair = RenderPair(static_cast<uint16_t>(b << 8 | bytes[i + 1]));
      if (!pair) return std::nullopt;
      out += *pair;
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<Bytes> EncodeDeviceText(std::string_view utf8, TitleWidth width) {
  auto text = DecodeUtf8(utf8);
  if (!text) return std::nullopt;
  Bytes out;
  for (char32_t c : *text) {
    if (c >= 0x20 && c <= 0x7E) {
      if (width == TitleWidth::kHalf) {
        out.push_back(static_cast<uint8_t>(c));
      } else {
        const uint32_t index = c <= 0x5E ? c - 0x20 : c - 0x1F;
        AppendCode(out, static_cast<uint16_t>(kPrivateAsciiFirst + index));
      }
    } else if (c >= U'\uFF61' && c <= U'\uFF9F') {
      out.push_back(static_cast<uint8_t>(0xA1 + (c - U'\uFF61')));
    } else if (width == TitleWidth::kFull && c >= U'\u30A1' && c <= U'\u30F4') {
      AppendCode(out, static_cast<uint16_t>(0xF997 + (c - U'\u30A1')));
    } else if (c < 0x20 || !EncodeDoubleByte(c, out)) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace dervo::sim
