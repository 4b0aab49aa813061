/* SPDX-License-Identifier: MIT */
// The demo disc: what `sim:` holds, and what a new disc file starts with.
#pragma once

#include "simulator/state.h"

namespace dervo::sim {

// An 80-minute disc with a title in both widths and twelve tracks in all four
// formats, titled in both widths, the long-play ones "LP:" in front.
RecorderState DemoState();

}  // namespace dervo::sim
