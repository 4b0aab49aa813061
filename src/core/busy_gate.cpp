// SetBusy: the host's hand on the busy gate. No reset, no ApiLock.
#include "DervoAPI.h"
#include "core/busy_gate.h"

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
