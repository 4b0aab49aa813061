/* SPDX-License-Identifier: MIT */
// Times as people write them on the command line: seconds (90, 90.5),
// m:ss.mmm or h:mm:ss.mmm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dervo::app {

// The forms ParseTime takes, in words for a refusal.
inline constexpr const char* kTimeForms = "seconds (90, 90.5), m:ss.mmm or h:mm:ss.mmm";

// Milliseconds of "s[.f]", "m:ss[.f]" or "h:mm:ss[.f]" (one to three fraction digits),
// or nothing when the text is not such a time or exceeds what a signed 32-bit
// count of milliseconds holds (the library's time arguments).
std::optional<int32_t> ParseTime(std::string_view text);

// "m:ss.mmm" below an hour, "h:mm:ss.mmm" from an hour on.
std::string FormatTime(uint64_t ms);

}  // namespace dervo::app
