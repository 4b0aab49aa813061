// The busy gate spans a command's send and the read of its final answer, so
// that no second command goes out while one is outstanding.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace dervo {

inline constexpr uint32_t kBusyGateWaitMs = 10000;

// SetBusy's take.
inline bool TakeBusyGate() { return platform::TakeGate(kBusyGateWaitMs); }
// A command's send, under ApiLock: it waits no longer than its export has left.
bool TakeBusyGateForSend();
inline void GiveBusyGate() { platform::GiveGate(); }

}  // namespace dervo
