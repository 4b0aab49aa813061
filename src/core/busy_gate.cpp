// The busy gate as a command's send takes it, and SetBusy, the host's hand on
// it (no reset, no ApiLock).
#include "core/busy_gate.h"

#include <algorithm>

#include "DervoAPI.h"
#include "core/frame.h"

namespace dervo {

bool TakeBusyGateForSend() {
  const auto wait = static_cast<uint32_t>(std::min<uint64_t>(kBusyGateWaitMs, ExportTimeLeftMs()));
  return platform::TakeGate(wait);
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
