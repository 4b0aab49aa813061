/* SPDX-License-Identifier: MIT */
// The two forms every title exists in, on the recorder and off it: the one
// word of a title's width for the library, the tool's core and the simulated
// recorder alike. A header of its own, so that the simulator can name a width
// without taking the codec that converts for it.
#pragma once

#include <cstdint>

namespace dervo {

// Half-width, of single bytes; full-width, of double bytes.
enum class TitleWidth : uint8_t { kHalf, kFull };

}  // namespace dervo
