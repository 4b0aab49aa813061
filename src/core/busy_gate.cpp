// SetBusy: the host's hand on the busy gate. No reset, no ApiLock.
#include "DervoAPI.h"
#include "core/busy_gate.h"

extern "C" DERVO_API uint32_t DERVO_CALL SetBusy(uint32_t flag) {
  if (flag != 0) return dervo::TakeBusyGate() ? 1 : 0;
  dervo::GiveBusyGate();
  return 0;
}
