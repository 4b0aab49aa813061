// SPDX-License-Identifier: MIT
#include "app/time_text.h"

#include <cstdio>
#include <vector>

namespace dervo::app {
namespace {

// A run of one or more decimal digits, at most nine so that it cannot overflow.
std::optional<uint64_t> Digits(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<int32_t> ParseTime(std::string_view text) {
  uint64_t fractionMs = 0;
  // The fraction is cut off at the first dot, so a second dot stays inside it and Digits refuses
  // it, as in "1.2.3".
  if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 3) return std::nullopt;
    const auto digits = Digits(fraction);
    if (!digits) return std::nullopt;
    fractionMs = *digits;
    for (size_t i = fraction.size(); i < 3; ++i) fractionMs *= 10;  // ".5" is 500 ms
    text = text.substr(0, dot);
  }
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Leaves start after the last colon, so the push below adds the final field. Empty text still
  // gives one empty field, which Digits refuses.
  for (size_t colon; (colon = text.find(':', start)) != std::string_view::npos; start = colon + 1) {
    fields.push_back(text.substr(start, colon - start));
  }
  fields.push_back(text.substr(start));
  if (fields.size() > 3) return std::nullopt;

  std::vector<uint64_t> values;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The leading field may have any width; the ones after a colon have two digits.
    if (i > 0 && fields[i].size() != 2) return std::nullopt;
    const auto value = Digits(fields[i]);
    if (!value) return std::nullopt;
    // Only fields after a colon stop at 59: "90:00" passes and means 5400 seconds.
    if (i > 0 && *value > 59) return std::nullopt;
    values.push_back(*value);
  }
  uint64_t seconds = 0;
  // "1:02:03" runs 1, 62, 3723. With at most nine leading digits, neither this nor the
  // milliseconds can overflow 64 bits.
  for (uint64_t value : values) seconds = seconds * 60 + value;
  const uint64_t ms = seconds * 1000 + fractionMs;
  // The largest time accepted is 596:31:23.647, so the cast below never changes the value.
  if (ms > 0x7FFFFFFFu) return std::nullopt;
  return static_cast<int32_t>(ms);
}

// 3725042 ms is 3725 s and 42 ms, which makes 62 minutes and 5 seconds, written "1:02:05.042".
std::string FormatTime(uint64_t ms) {
  const uint64_t totalSeconds = ms / 1000;
  const auto millis = static_cast<unsigned>(ms % 1000);
  const auto seconds = static_cast<unsigned>(totalSeconds % 60);
  const uint64_t minutes = totalSeconds / 60;
  char text[48];
  if (minutes < 60) {
    std::snprintf(text, sizeof text, "%u:%02u.%03u", static_cast<unsigned>(minutes), seconds, millis);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u.%03u", static_cast<unsigned long long>(minutes / 60),
                  static_cast<unsigned>(minutes % 60), seconds, millis);
  }
  return text;
}

}  // namespace dervo::app
