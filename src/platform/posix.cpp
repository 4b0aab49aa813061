// The platform layer on POSIX: thread_local last error, a fair recursive lock
// for ApiLock that its holder parks while it waits for the gate, a fair
// auto-reset event for the busy gate (fair_sync.h).
#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "DervoUSB.h"
#include "platform/fair_sync.h"
#include "platform/platform.h"

namespace dervo::platform {
namespace {

thread_local uint32_t tLastError = 0x20000000u;
thread_local int tApiLockDepth = 0;

// Both objects live in static storage and are constructed and destroyed at the
// exact steps of load and unload, not at the whim of static-initialiser order.
alignas(AutoResetEvent) unsigned char gGateStorage[sizeof(AutoResetEvent)];
AutoResetEvent* gGate = nullptr;
alignas(FairRecursiveLock) unsigned char gApiLockStorage[sizeof(FairRecursiveLock)];
FairRecursiveLock* gApiLock = nullptr;

// Load: the gate first (static initialisation), then the attach step.
__attribute__((constructor(200))) void CreateGate() { gGate = new (gGateStorage) AutoResetEvent(); }

__attribute__((constructor(201))) void ProcessAttach() {
  const uint32_t timeouts[4] = {15000, 15000, 15000, 15000};
  (void)HaluUsbSetTimeOut(timeouts);  // a failure does not stop the load
  gApiLock = new (gApiLockStorage) FairRecursiveLock();
}

// Unload runs in the opposite order: detach first, then the gate is closed.
__attribute__((destructor(201))) void ProcessDetach() {
  if (gApiLock != nullptr) {
    gApiLock->~FairRecursiveLock();
    gApiLock = nullptr;
  }
}

__attribute__((destructor(200))) void CloseGate() {
  if (gGate != nullptr) {
    gGate->~AutoResetEvent();
    gGate = nullptr;
  }
}

}  // namespace

// The thread-local value is the slot itself: nothing else writes it.
uint32_t GetLastErrorValue() { return tLastError; }
void SetLastErrorValue(uint32_t value) { tLastError = value; }
void PublishLastError() {}
uint32_t ReadLastErrorSlot() { return tLastError; }
void WriteLastErrorSlot(uint32_t value) { tLastError = value; }

void LockApi() {
  gApiLock->Lock();
  ++tApiLockDepth;
}
void LockApiOrBorrow() {
  gApiLock->LockOrBorrow();
  ++tApiLockDepth;
}
void UnlockApi() {
  --tApiLockDepth;
  gApiLock->Unlock();
}
bool ApiLockHeldByThisThread() { return tApiLockDepth > 0; }
uintptr_t ThisThread() { return ThisThreadToken(); }
void ParkApiLock(uintptr_t borrower) { gApiLock->Park(borrower); }
void UnparkApiLock() { gApiLock->Unpark(); }
size_t ApiLockWaiters() { return gApiLock->Waiting(); }
bool ApiLockParked() { return gApiLock->Parked(); }

bool TakeGate(uint32_t timeoutMs) { return gGate != nullptr && gGate->Wait(timeoutMs); }
void GiveGate() {
  if (gGate != nullptr) gGate->Set();
}

void SleepMs(uint32_t ms) {
  // The kernel wakes a sleeper late, by its timer slack and more: about 0.1 ms,
  // 2% of the 5 ms poll wait. So the sleep ends a little early, and the rest
  // is waited out on the clock (not yielded: that can hand the core away for
  // a whole time slice).
  constexpr auto kWakeMargin = std::chrono::microseconds(200);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (std::chrono::milliseconds(ms) > kWakeMargin) std::this_thread::sleep_until(end - kWakeMargin);
  while (std::chrono::steady_clock::now() < end) {
  }
}

uint64_t MonotonicMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace dervo::platform
