// SPDX-License-Identifier: MIT
// The busy gate as a command's send takes it, and SetBusy, the host's hand on
// it (no reset, no ApiLock).
#include "core/busy_gate.h"

#include <algorithm>
#include <atomic>

#include "DervoAPI.h"

namespace dervo {
namespace {

// The thread whose exchange holds the gate; 0 when none does (it is free, or
// SetBusy took it). Set under ApiLock, cleared by any give-back.
std::atomic<uintptr_t> gExchangeThread{0};

}  // namespace

bool TakeBusyGateForSend(uint64_t timeLeftMs) {
  const auto wait = static_cast<uint32_t>(std::min<uint64_t>(kBusyGateWaitMs, timeLeftMs));
  const uintptr_t exchange = gExchangeThread.load();
  if (exchange == 0 || exchange == platform::ThisThread()) return platform::TakeGate(wait);
  platform::ParkApiLock(exchange);
  const bool taken = platform::TakeGate(wait);
  platform::UnparkApiLock();
  return taken;
}

void HoldBusyGateForThisThread() { gExchangeThread.store(platform::ThisThread()); }
bool BusyGateHeldForThisThread() { return gExchangeThread.load() == platform::ThisThread(); }

void GiveBusyGate() {
  gExchangeThread.store(0);
  platform::GiveGate();
}

}  // namespace dervo

extern "C" DERVO_API uint32_t DERVO_CALL SetBusy(uint32_t flag) {
  // The wait may change the thread's slot: leave it as the host had it.
  const uint32_t slot = dervo::platform::ReadLastErrorSlot();
  uint32_t result = 0;
  if (flag != 0) {
    result = dervo::TakeBusyGate() ? 1 : 0;
  } else {
    dervo::GiveBusyGate();
  }
  dervo::platform::WriteLastErrorSlot(slot);
  return result;
}
