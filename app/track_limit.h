/* SPDX-License-Identifier: MIT */
// The highest track number: the recorder counts tracks in 16 bits. Every
// track the tool's arguments, the page's requests and a title source name is
// checked against it.
#pragma once

#include <cstdint>
#include <string>

namespace dervo::app {

inline constexpr uint32_t kTrackMax = 65535;

// "1 to 65535", the range as messages give it.
inline std::string TrackRange() { return "1 to " + std::to_string(kTrackMax); }

}  // namespace dervo::app
