/* SPDX-License-Identifier: MIT */
// Time as the exchange sees it: the platform's by default, a fake one in tests
// so that the bounded waits can be tested in milliseconds.
#pragma once

#include <cstdint>

namespace dervo {

struct Clock {
  uint64_t (*nowMs)();
  void (*sleepMs)(uint32_t ms);
};

namespace detail {
extern const Clock* gCurrentClock;  // SetClock's
}  // namespace detail

inline const Clock& CurrentClock() { return *detail::gCurrentClock; }
// Replaces the clock; nullptr restores the platform's. Not thread-safe: set it
// before the calls that use it.
void SetClock(const Clock* clock);

inline uint64_t NowMs() { return CurrentClock().nowMs(); }
inline void SleepMs(uint32_t ms) { CurrentClock().sleepMs(ms); }

}  // namespace dervo
