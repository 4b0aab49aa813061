// SPDX-License-Identifier: MIT
#include "avc/time_code.h"

namespace dervo {
namespace {

uint8_t ToBcd(uint32_t value) {
  const auto v = static_cast<uint8_t>(value);
  return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

// Wrapping 32-bit arithmetic: times beyond what a disc holds overflow as the
// recorder's own arithmetic would, without undefined behaviour.
uint32_t Seconds(int32_t h, int32_t m, int32_t s) {
  return (static_cast<uint32_t>(h) * 60u + static_cast<uint32_t>(m)) * 60u + static_cast<uint32_t>(s);
}

}  // namespace

TimeCode MsToTimeCode(int32_t ms) {
  const bool negative = ms < 0;
  const uint32_t x = negative ? 0u - static_cast<uint32_t>(ms) : static_cast<uint32_t>(ms);
  TimeCode code;
  code.hours = ToBcd(x / 3600000u);
  code.minutes = ToBcd((x % 3600000u) / 60000u);
  code.seconds = ToBcd((x % 60000u) / 1000u);
  code.frames = ToBcd((x % 1000u) / 12u);
  if (negative) code.hours |= 0x80;
  return code;
}

uint32_t BcdToInt(const uint8_t* bytes, int32_t count) {
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) value = value * 100u + (bytes[i] >> 4) * 10u + (bytes[i] & 0x0Fu);
  return value;
}

uint32_t TimeToFrames(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames) {
  // Signed 32-bit division, rounding toward zero.
  const auto product = static_cast<int32_t>(Seconds(hours, minutes, seconds) * 44100u);
  return static_cast<uint32_t>(product / 512) + static_cast<uint32_t>(frames);
}

uint32_t TimeToMs(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames) {
  const auto fraction = static_cast<int32_t>(static_cast<uint32_t>(frames) * 5120u) / 441;
  return Seconds(hours, minutes, seconds) * 1000u + static_cast<uint32_t>(fraction);
}

}  // namespace dervo
