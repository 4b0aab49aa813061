// SPDX-License-Identifier: MIT
// The one ApiLock and the one busy gate of the process, and the functions of
// platform.h over them, alike on every platform.
#include "platform/sync_objects.h"

#include <new>

#include "platform/fair_sync.h"
#include "platform/platform.h"

namespace dervo::platform {

namespace {

constinit thread_local ThreadState tThisThread;

// Both objects live in static storage (zero before any initialiser runs) and
// are constructed and destroyed at the exact steps of load and unload, not at
// the whim of static-initialiser order.
alignas(AutoResetEvent) unsigned char gGateStorage[sizeof(AutoResetEvent)];
AutoResetEvent* gGate = nullptr;
alignas(FairRecursiveLock) unsigned char gApiLockStorage[sizeof(FairRecursiveLock)];
FairRecursiveLock* gApiLock = nullptr;

}  // namespace

FairEventWord* detail::gGateWord = nullptr;

void CreateGate() {
  gGate = new (gGateStorage) AutoResetEvent();
  detail::gGateWord = &gGate->Word();
}
void DestroyGate() {
  if (gGate != nullptr) {
    detail::gGateWord = nullptr;
    gGate->~AutoResetEvent();
    gGate = nullptr;
  }
}
void CreateApiLock() { gApiLock = new (gApiLockStorage) FairRecursiveLock(); }
void DestroyApiLock() {
  if (gApiLock != nullptr) {
    gApiLock->~FairRecursiveLock();
    gApiLock = nullptr;
  }
}

// The lock's own takes, one for each thread that holds it or has borrowed it;
// the thread counts the takes nested in that one.
void TakeApiLockFirst(ThreadState& thread) {
  gApiLock->Lock(TokenOf(thread));
  thread.apiLockDepth = 1;
}
void TakeApiLockOrBorrowFirst(ThreadState& thread) {
  gApiLock->LockOrBorrow(TokenOf(thread));
  thread.apiLockDepth = 1;
}
void ReleaseApiLockLast(ThreadState& thread) {
  thread.apiLockDepth = 0;
  gApiLock->Unlock(TokenOf(thread));
}
ThreadState& ThisThreadState() { return tThisThread; }

void LockApi() { TakeApiLock(ThisThreadState()); }
void LockApiOrBorrow() { TakeApiLockOrBorrow(ThisThreadState()); }
void UnlockApi() { ReleaseApiLock(ThisThreadState()); }
bool ApiLockHeldByThisThread() { return ThisThreadState().apiLockDepth > 0; }
uintptr_t ThisThread() { return ThisThreadToken(); }
void ParkApiLock(uintptr_t borrower) { gApiLock->Park(borrower); }
void UnparkApiLock() { gApiLock->Unpark(); }
size_t ApiLockWaiters() { return gApiLock->Waiting(); }
bool ApiLockParked() { return gApiLock->Parked(); }

// Only a wait that ends because the gate became free counts as taken.
bool detail::TakeGateAfterTry(uint32_t timeoutMs) { return gGate->WaitAfterTry(timeoutMs); }
void detail::GiveGateToWaiter() { gGate->SetForWaiter(); }
size_t GateWaiters() { return gGate != nullptr ? gGate->Waiting() : 0; }

}  // namespace dervo::platform
