/* SPDX-License-Identifier: MIT */
// Times as the recorder's answers carry them: hours in one or two BCD bytes
// (most significant first), then minutes, seconds and frames, a BCD byte each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avc/command.h"
#include "avc/time_code.h"

namespace dervo {

struct BcdTime {
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
  int32_t frames = 0;

  uint32_t Frames() const { return TimeToFrames(hours, minutes, seconds, frames); }
  uint32_t Ms() const { return TimeToMs(hours, minutes, seconds, frames); }
};

// The time at data byte `at` of a checked answer; the caller has made sure
// with HasData that all hourBytes + 3 bytes arrived.
inline BcdTime ReadBcdTime(const AvcAnswer& answer, size_t at, int32_t hourBytes) {
  const uint8_t* bytes = answer.data.data() + at;
  const size_t h = static_cast<size_t>(hourBytes);
  BcdTime time;
  time.hours = static_cast<int32_t>(BcdToInt(bytes, hourBytes));
  time.minutes = static_cast<int32_t>(BcdToInt(bytes + h, 1));
  time.seconds = static_cast<int32_t>(BcdToInt(bytes + h + 1, 1));
  time.frames = static_cast<int32_t>(BcdToInt(bytes + h + 2, 1));
  return time;
}

}  // namespace dervo
