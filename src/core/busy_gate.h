/* SPDX-License-Identifier: MIT */
// The busy gate spans a command's send and the read of its final answer, so
// that no second command goes out while one is outstanding.
#pragma once

#include <algorithm>
#include <atomic>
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
//
// Every command takes and gives back the gate: what it does while nobody
// waits is here, in place; the wait for another thread's exchange is not.
namespace detail {
// The thread whose exchange holds the gate; 0 when none does (it is free, or
// SetBusy took it). Set under ApiLock, cleared by any give-back.
inline std::atomic<uintptr_t> gExchangeThread{0};
bool TakeBusyGateParkingApiLock(uintptr_t exchange, uint32_t waitMs);
}  // namespace detail

inline bool TakeBusyGateForSend(const platform::ThreadState& thread, uint64_t timeLeftMs) {
  const auto wait = static_cast<uint32_t>(std::min<uint64_t>(kBusyGateWaitMs, timeLeftMs));
  const uintptr_t exchange = detail::gExchangeThread.load();
  if (exchange == 0 || exchange == platform::TokenOf(thread)) return platform::TakeGate(wait);
  return detail::TakeBusyGateParkingApiLock(exchange, wait);
}
// After a send that went out: the gate is held for this thread's exchange
// until it is given back.
inline void HoldBusyGateFor(const platform::ThreadState& thread) {
  detail::gExchangeThread.store(platform::TokenOf(thread));
}
// Whether the gate is held for this thread's exchange.
inline bool BusyGateHeldFor(const platform::ThreadState& thread) {
  return detail::gExchangeThread.load() == platform::TokenOf(thread);
}
inline bool BusyGateHeldForThisThread() { return BusyGateHeldFor(platform::ThisThreadState()); }
inline void GiveBusyGate() {
  detail::gExchangeThread.store(0);
  platform::GiveGate();
}

}  // namespace dervo
