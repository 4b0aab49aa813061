/* SPDX-License-Identifier: MIT */
// The two waits of the platform layer, ApiLock and the busy gate, for the
// platform being built: the same logic on every platform (fair_lock.h,
// fair_event.h) over its own monitor (monitor.h). The platform's file holds
// one of each; tests make their own.
#pragma once

#include "platform/fair_event.h"
#include "platform/fair_lock.h"
#include "platform/monitor.h"

namespace dervo::platform {

// ApiLock: recursive, fair, parked while its holder waits for the busy gate.
using FairRecursiveLock = BasicFairRecursiveLock<PlatformMonitor>;
// The busy gate: an auto-reset event that serves its waiters in order.
using AutoResetEvent = BasicFairEvent<PlatformMonitor>;

}  // namespace dervo::platform
