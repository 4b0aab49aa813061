// A simulated disc of many tracks, for the benchmarks that read or edit a
// whole disc: tracks of 15 to 25 seconds in the three recording formats in
// turn, each with both titles, a disc title of each width and the
// recorder's text.
#pragma once

#include <cstddef>

#include "simulator/state.h"

namespace dervo::bench {

// `tracks` tracks, and 80 minutes of disc for every 254 of them or part.
sim::RecorderState LongDisc(size_t tracks);

}  // namespace dervo::bench
