/* SPDX-License-Identifier: MIT */
// The disc of the whole-disc benchmarks: 254 tracks, the most a disc holds in
// the benchmarks' scenarios, with both titles on each; and the same disc made
// longer, for the benchmarks that measure how costs grow with the disc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simulator/state.h"

namespace dervo::bench {

inline constexpr int32_t kLongDiscTracks = 254;

// `tracks` tracks of 15 to 25 seconds in the three recording formats, each
// with both titles; a disc title of each width and the recorder's text; 80
// minutes of disc for every 254 tracks or part of them. The recorder holds
// each answer back for `heldPolls` status polls.
sim::RecorderState LongDisc(uint32_t heldPolls, size_t tracks = kLongDiscTracks);

}  // namespace dervo::bench
