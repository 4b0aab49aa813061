/* SPDX-License-Identifier: MIT */
// Track editing: delete one or every track, move, divide and combine tracks.
// Each is one command whose answer must echo the request's length and opcode;
// the library keeps no copy of the track list, the recorder's answer decides.
#pragma once

#include <cstdint>

#include "DervoUSB.h"

namespace dervo {

inline constexpr uint8_t kOpDelete = 0x40;
inline constexpr uint8_t kOpCombine = 0x41;
inline constexpr uint8_t kOpDivide = 0x42;
inline constexpr uint8_t kOpMove = 0x43;

bool DeleteTrack(DeviceHandle handle, uint32_t track);
bool DeleteAllTracks(DeviceHandle handle);
bool MoveTrack(DeviceHandle handle, uint32_t fromTrack, uint32_t toTrack);
bool DivideTrack(DeviceHandle handle, uint32_t track, int32_t ms, int32_t control);
bool CombineTracks(DeviceHandle handle, uint32_t firstTrack, uint32_t secondTrack, int32_t control);

}  // namespace dervo
