// SPDX-License-Identifier: MIT
#include "app/title_text.h"

#include <iconv.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/utf8.h"
#include "codec/title_codec.h"

namespace dervo::app {
namespace {

// The code page the recorder's titles use on the host side.
constexpr const char* kHostCodePage = "CP932";

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of `in` as it can into `out`; false at the first byte
  // sequence it cannot convert, with `in` advanced up to it.
  bool Convert(std::string_view& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[256];
    while (!in.empty()) {
      char* source = const_cast<char*>(in.data());
      size_t sourceLeft = in.size();
      char* dest = buffer;
      size_t destLeft = sizeof buffer;
      const size_t result = iconv(cd_, &source, &sourceLeft, &dest, &destLeft);
      out.append(buffer, static_cast<size_t>(dest - buffer));
      in.remove_prefix(in.size() - sourceLeft);
      if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// One character of the title: its UTF-8 form and its code page 932 bytes.
struct Unit {
  std::string_view utf8;
  char32_t codePoint;
  std::string host;
  uint8_t first() const { return static_cast<uint8_t>(host[0]); }
  bool single() const { return host.size() == 1; }
};

std::string Quote(const Unit& unit) {
  if (unit.codePoint < 0x20 || unit.codePoint == 0x7F) return "the control character " + CodePointName(unit.codePoint);
  return "\"" + std::string(unit.utf8) + "\"";
}

// Why a half-width title cannot hold this character, or "" when it can.
std::string HalfWidthProblem(const Unit& unit, bool kana) {
  if (!unit.single()) {
    return Quote(unit) +
           " is a full-width character; the half-width title holds ASCII and half-width katakana "
           "only (use --full for the full-width title)";
  }
  const uint8_t b = unit.first();
  if (b < 0x20 || b == 0x7F) return "a title cannot hold " + Quote(unit);
  if (b == 0x5E && kana) return "with --kana the half-width title cannot hold " + Quote(unit);
  if ((b >= 0x20 && b <= 0x5A) || (b >= 0x5E && b <= 0x7A)) return "";
  if (b >= 0xA6 && b <= 0xDF) {
    return kana ? "" : Quote(unit) + " is half-width katakana: add --kana to store it in the half-width title";
  }
  return "the half-width title cannot hold " + Quote(unit) + " (nor any of [ \\ ] { | } ~)";
}

// Why a full-width title cannot hold the character at `i` (with the voicing
// mark after it, when the two make one character), or "". `consumed` is the
// number of units the stored character takes.
std::string FullWidthProblem(const std::vector<Unit>& units, size_t i, size_t& consumed) {
  const Unit& unit = units[i];
  consumed = 1;
  if (!unit.single()) {
    const auto code = static_cast<uint16_t>(unit.first() << 8 | static_cast<uint8_t>(unit.host[1]));
    if (IsStorableTitleCode(code)) return "";
    return "the full-width title cannot hold " + Quote(unit);
  }
  const uint8_t b = unit.first();
  if (b < 0x20 || b == 0x7F) return "a title cannot hold " + Quote(unit);
  if (b >= 0x80 && !(b >= 0xA1 && b <= 0xDF)) return "the full-width title cannot hold " + Quote(unit);
  if (i + 1 < units.size() && units[i + 1].single()) {
    const uint8_t mark = units[i + 1].first();
    const bool voiced = mark == 0xDE && (b == 0xB3 || (b >= 0xB6 && b <= 0xCE));
    const bool semiVoiced = mark == 0xDF && b >= 0xCA && b <= 0xCE;
    if (voiced && b >= 0xC5 && b <= 0xC9) {
      consumed = 2;
      return "the full-width title cannot hold \"" + std::string(unit.utf8) + std::string(units[i + 1].utf8) +
             "\" (a voicing mark after " + Quote(unit) + ")";
    }
    if (voiced || semiVoiced) consumed = 2;
  }
  return "";
}

// `utf8` mapped by utf8proc under `options`, or as it is when it is no UTF-8.
std::string Normalised(std::string_view utf8, utf8proc_option_t options) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
                   &mapped, static_cast<utf8proc_option_t>(options | UTF8PROC_STABLE));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
  if (length < 0) return std::string(utf8);
  return std::string(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
}

// Single bytes of code page 932 (ASCII and half-width katakana) in the
// double-byte codes the library's full-width conversion writes for them.
std::string WidenSingleBytes(const std::string& run) {
  std::vector<uint8_t> wide(2 * run.size() + 3);
  ConvertTitleToDevice(wide.data(), run.c_str(), TitleWidth::kFull, 0, 0, static_cast<int32_t>(wide.size() - 1));
  return HostToUtf8(std::string_view(reinterpret_cast<const char*>(wide.data()),
                                     strnlen(reinterpret_cast<const char*>(wide.data()), wide.size())));
}

// The full-width forms of "~" and the backslash that look as typed, where the
// library's conversion would give the overline and the yen sign.
const char* LookAlikeFullWidth(char32_t c) {
  if (c == U'~') return "\xEF\xBD\x9E";   // U+FF5E
  if (c == U'\\') return "\xEF\xBC\xBC";  // U+FF3C
  return nullptr;
}

}  // namespace

const char* WidthAdjective(TitleWidth width) { return width == TitleWidth::kFull ? "full-width" : "half-width"; }
TitleWidth OtherWidth(TitleWidth width) { return width == TitleWidth::kFull ? TitleWidth::kHalf : TitleWidth::kFull; }

EncodedTitle EncodeTitle(std::string_view utf8, const TitleRules& rules) {
  const std::string composed = ComposedTitle(utf8);
  const std::string_view text = composed;
  EncodedTitle result;
  Converter toHost(kHostCodePage, "UTF-8");
  std::vector<Unit> units;
  for (size_t pos = 0; pos < text.size();) {
    Unit unit;
    const size_t length = DecodeUtf8(text, pos, unit.codePoint);
    if (length == 0) {
      result.problem = "the title is not valid UTF-8 text";
      return result;
    }
    unit.utf8 = text.substr(pos, length);
    const char* lookAlike = rules.width == TitleWidth::kFull ? LookAlikeFullWidth(unit.codePoint) : nullptr;
    std::string_view in = lookAlike != nullptr ? std::string_view(lookAlike) : unit.utf8;
    if (unit.codePoint == 0) {
      // Named by its code point: the byte itself would end the message where C text is read.
      result.character = std::string(unit.utf8);
      result.problem = "a title cannot hold " + Quote(unit);
      return result;
    }
    if (!toHost.Convert(in, unit.host) || unit.host.empty()) {
      result.character = std::string(unit.utf8);
      result.problem = "\"" + std::string(unit.utf8) + "\" (" + CodePointName(unit.codePoint) +
                       ") has no code page 932 form, so no title can hold it";
      return result;
    }
    units.push_back(std::move(unit));
    pos += length;
  }

  size_t stored = 0;
  for (size_t i = 0; i < units.size();) {
    size_t consumed = 1;
    const std::string problem = rules.width == TitleWidth::kHalf ? HalfWidthProblem(units[i], rules.kana)
                                                                 : FullWidthProblem(units, i, consumed);
    if (!problem.empty()) {
      result.problem = problem;
      for (size_t k = i; k < i + consumed; ++k) result.character += units[k].utf8;
      return result;
    }
    stored += rules.width == TitleWidth::kHalf ? 1 : 2;
    i += consumed;
  }
  if (stored > rules.maxBytes) {
    const size_t characters = rules.width == TitleWidth::kHalf ? rules.maxBytes : rules.maxBytes / 2;
    result.problem = "the title is too long: this title holds at most " + std::to_string(characters) + " characters";
    result.tooLong = true;
    return result;
  }
  for (const Unit& unit : units) result.host += unit.host;
  return result;
}

bool IsDoubleByteInCodePage932(char32_t c) {
  // Every double-byte code of the code page, decoded once.
  static const std::vector<char32_t> kCharacters = [] {
    std::vector<char32_t> found;
    Converter toUtf32("UTF-32LE", kHostCodePage);
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (lead > 0x9F && lead < 0xE0) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
        std::string_view in(pair, 2);
        std::string out;
        if (!toUtf32.Convert(in, out) || out.size() != 4) continue;
        const auto byte = [&](int i) { return static_cast<char32_t>(static_cast<uint8_t>(out[i])); };
        found.push_back(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }();
  return std::binary_search(kCharacters.begin(), kCharacters.end(), c);
}

PlacedTitle PlaceTitle(std::string_view utf8, size_t halfMaxBytes, size_t fullMaxBytes) {
  // Half-width katakana fit only with kanaMode, which costs the caret and
  // turns the prolonged sound mark into a hyphen: that title is the full-width one.
  const bool prolonged = utf8.find("\xEF\xBD\xB0") != std::string_view::npos;  // U+FF70
  for (const bool kana : {false, true}) {
    if (kana && prolonged) break;
    const TitleRules half{TitleWidth::kHalf, kana, halfMaxBytes};
    PlacedTitle placed{half, EncodeTitle(utf8, half)};
    // A title too long for the half-width title is too long for the full-width
    // one, which keeps half as many characters: say what it was headed for.
    if (placed.encoded.problem.empty() || placed.encoded.tooLong) return placed;
  }
  return {{TitleWidth::kFull, false, fullMaxBytes}, EncodeTitle(utf8, {TitleWidth::kFull, false, fullMaxBytes})};
}

std::string StoredTitle(const std::string& host, const TitleRules& rules) {
  uint8_t device[kTitleHostBufferSize + 1] = {};
  ConvertTitleToDevice(device, host.c_str(), rules.width, 0, rules.kana ? 1 : 0, static_cast<int32_t>(kTitleTextMax));
  char back[kTitleHostBufferSize] = {};
  ConvertTitleToHost(back, device,
                     static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(device), kTitleTextMax)));
  const std::string text = HostToUtf8(std::string_view(back, strnlen(back, sizeof back)));
  return rules.width == TitleWidth::kFull ? FullWidthForm(text) : text;
}

std::string ComposedTitle(std::string_view utf8) { return Normalised(utf8, UTF8PROC_COMPOSE); }

std::string FullWidthForm(std::string_view utf8) {
  std::string out;
  std::string run;  // code page 932 single bytes not yet widened
  const auto flush = [&] {
    out += WidenSingleBytes(run);
    run.clear();
  };
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(utf8, pos, c);
    if (length == 0) {
      flush();
      out += utf8.substr(pos);
      return out;
    }
    if (const char* wide = LookAlikeFullWidth(c)) {
      flush();
      out += wide;
    } else if (c >= 0x20 && c <= 0x7E) {
      run += static_cast<char>(c);
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      const auto b = static_cast<uint8_t>(0xA1 + (c - 0xFF61));
      // ﾅ to ﾉ have no voiced form, and the pair would become a space: the mark stands alone.
      const auto last = run.empty() ? 0 : static_cast<uint8_t>(run.back());
      if (b == 0xDE && last >= 0xC5 && last <= 0xC9) flush();
      run += static_cast<char>(b);
    } else {
      flush();
      out += utf8.substr(pos, length);
    }
    pos += length;
  }
  flush();
  return out;
}

bool SameTitleText(std::string_view a, std::string_view b) {
  const auto key = [](std::string_view text) {
    return Normalised(FullWidthForm(ComposedTitle(text)),
                      static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
  };
  return key(a) == key(b);
}

bool HasHalfWidthKana(std::string_view utf8) {
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(utf8, pos, c);
    if (length == 0) return false;
    if (c >= 0xFF61 && c <= 0xFF9F) return true;
    pos += length;
  }
  return false;
}

std::string HostToUtf8(std::string_view host) {
  Converter toUtf8("UTF-8", kHostCodePage);
  std::string out;
  while (!toUtf8.Convert(host, out)) {
    out += "\xEF\xBF\xBD";  // U+FFFD
    // A lead byte takes its trail byte with it; every round consumes at least one byte.
    const auto lead = static_cast<uint8_t>(host[0]);
    const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    const bool hasTrail =
        host.size() >= 2 && static_cast<uint8_t>(host[1]) >= 0x40 && static_cast<uint8_t>(host[1]) <= 0xFC;
    host.remove_prefix(isLead && hasTrail ? 2 : 1);
  }
  return out;
}

}  // namespace dervo::app
