/* SPDX-License-Identifier: MIT */
// Recording set-up: start recording a new track, the two rehearsal-mode
// commands, the source and destination plugs, and the exclusive log-in (the
// unit command RESERVE). Each is one command whose answer must echo the
// request's length and opcode; only RecordTrack reads anything out of it.
#pragma once

#include <cstdint>

#include "DervoUSB.h"

namespace dervo {

inline constexpr uint8_t kOpReserve = 0x01;
inline constexpr uint8_t kOpRecord = 0xC2;
inline constexpr uint8_t kOpRehearsal = 0xC7;
inline constexpr uint8_t kOpConfigurePlug = 0xD1;

// A track and a time within it, as the rehearsal commands list them.
struct TrackTime {
  uint32_t track;  // from 1
  int32_t ms;
};

// newTrack: the number of the track the recorder creates, written only when
// the answer passed.
bool RecordTrack(DeviceHandle handle, uint32_t mode, uint32_t& newTrack, int32_t control);
bool RehearsalPart1(DeviceHandle handle, TrackTime a, TrackTime b, uint32_t mode, int32_t control);
// Sends the mode with bit 0x02 set, which marks the four-position form.
bool RehearsalPart2(DeviceHandle handle, TrackTime a, TrackTime b, TrackTime c, TrackTime d, uint32_t mode,
                    int32_t control);
bool ConfigureSource(DeviceHandle handle, uint32_t value1, uint32_t value2, int32_t control);
// codecName must not be null; its format code comes from FormatCodeFor.
bool ConfigureDestination(DeviceHandle handle, const char* codecName, uint32_t channels, int32_t bitRate,
                          uint32_t modeWord, int32_t control);
bool ReserveUnit(DeviceHandle handle, uint32_t priority);

}  // namespace dervo
