/* SPDX-License-Identifier: MIT */
// Deck control: find a track, skip by track or to a time, play, stop, switch
// power and eject. Each command is one exchange (the power toggle two) whose
// answer must echo the request's length and opcode; 1 / true when it passed.
#pragma once

#include <cstdint>

#include "DervoUSB.h"

namespace dervo {

inline constexpr uint8_t kOpPosition = 0x50;  // track and time positioning
inline constexpr uint8_t kOpEject = 0xC1;
inline constexpr uint8_t kOpPlay = 0xC3;
inline constexpr uint8_t kOpStop = 0xC5;
inline constexpr uint8_t kOpPower = 0xB2;

inline constexpr uint8_t kPowerOff = 0x60;
inline constexpr uint8_t kPowerOn = 0x70;
inline constexpr uint8_t kPowerQuery = 0x7F;

inline constexpr uint8_t kPlayForward = 0x75;  // the play mode of DervoPlayNthAudioTrack
inline constexpr uint8_t kStopPlay = 0x00;
inline constexpr uint8_t kStopRecord = 0x01;

bool SearchTrack(DeviceHandle handle, uint32_t track);
// The track goes out as given, not as the index track - 1.
bool AmsTrack(DeviceHandle handle, uint32_t track);
bool AmsTrackTime(DeviceHandle handle, uint32_t track, int32_t ms);
bool PlayCommand(DeviceHandle handle, uint32_t mode);
bool StopCommand(DeviceHandle handle, uint32_t mode);
bool PowerCommand(DeviceHandle handle, uint32_t on, int32_t control);
// Reads the power state and switches to the other one: off only when the
// recorder says it is on, on for any other state.
bool PowerToggleCommand(DeviceHandle handle);
bool EjectCommand(DeviceHandle handle, int32_t control);

}  // namespace dervo
