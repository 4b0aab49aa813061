// SPDX-License-Identifier: MIT
#include "core/clock.h"

#include "platform/platform.h"

namespace dervo {
namespace {

// Holds the clock pointer NowMs and SleepMs call through; SetClock turns nullptr into the platform
// clock, so it stays dereferenceable.
constexpr Clock kPlatformClock{&platform::MonotonicMs, &platform::SleepMs};

}  // namespace

constinit const Clock* detail::gCurrentClock = &kPlatformClock;

void SetClock(const Clock* clock) { detail::gCurrentClock = clock != nullptr ? clock : &kPlatformClock; }

}  // namespace dervo
