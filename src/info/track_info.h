/* SPDX-License-Identifier: MIT */
// One track's codec and bit rate, length and attribute bit. The track is
// named by its host number (from 1) and travels as the entry 20 10 01 th tl
// of the track list. Each command returns true on success and writes its
// outputs only then.
#pragma once

#include <cstdint>

#include "DervoAPI.h"

namespace dervo {

// codecName, halfRate and bitRate (kbit/s) of `info`.
bool ReadTrackEncoding(DeviceHandle handle, uint32_t track, MusicInfo& info);
// The length in milliseconds and in frames.
bool ReadTrackDuration(DeviceHandle handle, uint32_t track, uint32_t& durationMs, uint32_t& frameCount);
// attributeFlag of `info`: bit 0 of byte 8 of the track's entry.
bool ReadTrackFlag(DeviceHandle handle, uint32_t track, MusicInfo& info);

}  // namespace dervo
