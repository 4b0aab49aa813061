// SPDX-License-Identifier: MIT
// The busy gate as a command's send takes it, and SetBusy, the host's hand on
// it (no reset, no ApiLock).
#include "core/busy_gate.h"

#include <algorithm>
#include <atomic>

#include "DervoAPI.h"

namespace dervo::detail {

bool TakeBusyGateParkingApiLock(uintptr_t exchange, uint32_t waitMs) {
  platform::ParkApiLock(exchange);
  const bool taken = platform::TakeGate(waitMs);
  platform::UnparkApiLock();
  return taken;
}

}  // namespace dervo::detail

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
