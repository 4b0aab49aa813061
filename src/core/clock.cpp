// SPDX-License-Identifier: MIT
#include "core/clock.h"

#include "platform/platform.h"

namespace dervo {
namespace {

const Clock kPlatformClock{&platform::MonotonicMs, &platform::SleepMs};
const Clock* gClock = &kPlatformClock;

}  // namespace

const Clock& CurrentClock() { return *gClock; }
void SetClock(const Clock* clock) { gClock = clock != nullptr ? clock : &kPlatformClock; }

}  // namespace dervo
