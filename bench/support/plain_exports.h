/* SPDX-License-Identifier: MIT */
// The short exports written plainly, as the yardstick of the library's own:
// the same commands over the same pipe (the HaluUsb* functions the benchmark
// links), with the frame every export runs in (last error reset, a recursive
// mutex for ApiLock, the send step as an export of its own), a busy gate of a
// mutex and a condition variable, each frame a constant or built in place,
// each answer read into one buffer and checked there, results read out of it.
// They keep the rules of the library that bear on the exchange: the status
// record checked, answers no longer than their buffer, the poll and the
// INTERIM answers bounded in time. What they leave out is the library's own
// design beyond the protocol: a fair lock, its parking for the exchange that
// holds the gate, the bound of a whole export.
#pragma once

#include <cstdint>

#include "DervoAPI.h"

namespace dervo::bench::plain {

int32_t FileCount(DeviceHandle h);
uint32_t GetDeviceInfo(DeviceHandle h, DeviceInfo* info);
uint32_t GetAVDeviceInfo(DeviceHandle h, char* text, uint32_t* number1, uint32_t* number2);
uint32_t GetMusicAttribution(DeviceHandle h, uint32_t track, MusicInfo* info);
uint32_t MoveAudioTrack(DeviceHandle h, uint32_t fromTrack, uint32_t toTrack);

}  // namespace dervo::bench::plain
