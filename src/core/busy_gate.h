/* SPDX-License-Identifier: MIT */
// The busy gate spans a command's send and the read of its final answer, so
// that no second command goes out while one is outstanding.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace dervo {

inline constexpr uint32_t kBusyGateWaitMs = 10000;

// SetBusy's take.
inline bool TakeBusyGate() { return platform::TakeGate(kBusyGateWaitMs); }
// A command's send, under ApiLock: it waits no longer than its export has
// left (timeLeftMs), and while it waits for the gate that another thread's exchange holds,
// it parks ApiLock for that thread, so that the exchange can end (its answer
// read with DervoUsbAvcRecv) without waiting for ApiLock behind this wait and
// every other thread's.
bool TakeBusyGateForSend(uint64_t timeLeftMs);
// After a send that went out: the gate is held for this thread's exchange
// until it is given back.
void HoldBusyGateForThisThread();
// Whether the gate is held for this thread's exchange.
bool BusyGateHeldForThisThread();
void GiveBusyGate();

}  // namespace dervo
