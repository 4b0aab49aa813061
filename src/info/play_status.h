/* SPDX-License-Identifier: MIT */
// What the recorder is doing now: the current track and position, and its
// operating-mode status byte. Each command returns true on success and
// writes its outputs only then.
#pragma once

#include <cstdint>

#include "DervoUSB.h"

namespace dervo {

// The current track (from 1) and the position in it in milliseconds.
bool ReadPlayPosition(DeviceHandle handle, uint32_t& track, uint32_t& positionMs);
// The operating-mode status byte, unchanged.
bool ReadOperatingStatus(DeviceHandle handle, uint8_t& status);

}  // namespace dervo
