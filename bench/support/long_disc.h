// The disc of the whole-disc benchmarks: 254 tracks, the most a disc holds in
// the benchmarks' scenarios, with both titles on each.
#pragma once

#include <cstdint>

#include "simulator/state.h"

namespace dervo::bench {

inline constexpr int32_t kLongDiscTracks = 254;

// 254 tracks of 15 to 25 seconds in the three recording formats, each with
// both titles; a disc title of each width and the recorder's text. The
// recorder holds each answer back for `heldPolls` status polls.
sim::RecorderState LongDisc(uint32_t heldPolls);

}  // namespace dervo::bench
