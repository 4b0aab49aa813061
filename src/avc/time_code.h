/* SPDX-License-Identifier: MIT */
// Times on the wire are binary-coded decimal: hours, minutes, seconds, frames.
// A frame is 512 samples at 44100 Hz, except in a time code built from
// milliseconds, which counts 12 ms to a frame.
#pragma once

#include <cstdint>

namespace dervo {

struct TimeCode {
  uint8_t hours = 0;  // bit 7 set for a negative time
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t frames = 0;
};

TimeCode MsToTimeCode(int32_t ms);
// Two decimal digits per byte, first byte most significant; digits above 9
// are taken at face value.
uint32_t BcdToInt(const uint8_t* bytes, int32_t count);
uint32_t TimeToFrames(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames);
uint32_t TimeToMs(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames);

}  // namespace dervo
