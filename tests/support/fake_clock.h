/* SPDX-License-Identifier: MIT */
// A fake clock for the bounded loops of the exchange: sleeping advances it,
// each reading may advance it too, and a test's stand-in for the transport
// may advance it per transfer. In force while the object lives.
#pragma once

#include <cstdint>

namespace dervo::test {

class FakeClock {
 public:
  explicit FakeClock(uint64_t msPerReading = 0);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  static uint64_t Now();
  static uint64_t TotalSleptMs();
  static void Advance(uint64_t ms);
  // Puts the clock back (or forward) to `nowMs`, to run the same steps again.
  static void Set(uint64_t nowMs);
};

}  // namespace dervo::test
