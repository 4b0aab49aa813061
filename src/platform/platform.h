/* SPDX-License-Identifier: MIT */
// The few kernel services the library rests on. posix.cpp and win32.cpp are
// the two implementations; nothing else in src/ touches the operating system.
//
// Both behave alike. ApiLock and the busy gate serve the threads that wait for
// them in the order they began to wait, on POSIX and on Windows: one logic
// (fair_lock.h, fair_event.h) over each platform's mutex and condition
// variable, tested by the same tests on both. A thread that lets go of either
// and asks again at once comes after those already waiting. The one exception
// is ApiLock parked by its holder (below): the borrower goes first. Neither
// costs more than a plain mutex while nobody waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fair_event.h"
#include "platform/thread_state.h"

namespace dervo::platform {

// The calling thread's last-error value, as the library last set it. Setting
// it writes the thread's slot too (GetLastError() on Windows), which kernel
// calls may change afterwards; the value itself stays. Each also for the
// thread's record an export has looked up (thread_state.h).
uint32_t GetLastErrorValue();
void SetLastErrorValue(uint32_t value);
// Writes the value to the slot again: the last act of every export, so that
// the slot holds what the export set whatever was called on the way.
void PublishLastError();
#ifdef _WIN32
void SetLastErrorValue(ThreadState& thread, uint32_t value);
void PublishLastError(const ThreadState& thread);
#else
// On POSIX the value is the slot itself: nothing else writes it.
inline void SetLastErrorValue(ThreadState& thread, uint32_t value) { thread.lastError = value; }
inline void PublishLastError(const ThreadState& /*thread*/) {}
#endif
// The slot as it is (what DervoGetLastError returns, whoever wrote it last),
// and put back as it was (for SetBusy, which leaves it).
uint32_t ReadLastErrorSlot();
void WriteLastErrorSlot(uint32_t value);

// ApiLock: one process-wide recursive lock, no time-out, taken in the order
// it was asked for.
void LockApi();
void UnlockApi();
// The same for the calling thread's record. The thread counts its own takes:
// taken again, as every command's send takes it inside its export, the lock
// itself is not touched.
void TakeApiLockFirst(ThreadState& thread);
void ReleaseApiLockLast(ThreadState& thread);
inline void TakeApiLock(ThreadState& thread) {
  if (thread.apiLockDepth > 0) {
    ++thread.apiLockDepth;
  } else {
    TakeApiLockFirst(thread);
  }
}
inline void ReleaseApiLock(ThreadState& thread) {
  if (thread.apiLockDepth > 1) {
    --thread.apiLockDepth;
  } else {
    ReleaseApiLockLast(thread);
  }
}
// Whether the calling thread holds ApiLock (for invariant checks in tests).
bool ApiLockHeldByThisThread();
// ApiLock's holder parks it while it waits for the busy gate that another
// thread's exchange holds: that thread, the borrower, may then take ApiLock
// with LockApiOrBorrow as if it were free, to finish its exchange. Unpark
// returns once the borrower has let go (platform/fair_lock.h).
uintptr_t ThisThread();
void ParkApiLock(uintptr_t borrower);
void UnparkApiLock();
void LockApiOrBorrow();
void TakeApiLockOrBorrowFirst(ThreadState& thread);
inline void TakeApiLockOrBorrow(ThreadState& thread) {
  if (thread.apiLockDepth > 0) {
    ++thread.apiLockDepth;
  } else {
    TakeApiLockOrBorrowFirst(thread);
  }
}
// Threads waiting for ApiLock now, and whether its holder has parked it (for
// tests that line threads up).
size_t ApiLockWaiters();
bool ApiLockParked();

// BusyGate: one process-wide auto-reset event, created free. TakeGate waits up
// to timeoutMs for it to be free and takes it in the same step; a give-back
// while threads wait hands it to the one that has waited longest. A wait that
// times out leaves no place behind.
//
// Every command takes and gives it back: the steps while nobody waits are
// made here, in place, on the gate's word.
namespace detail {
extern FairEventWord* gGateWord;  // while the gate exists
bool TakeGateAfterTry(uint32_t timeoutMs);
void GiveGateToWaiter();
}  // namespace detail
inline bool TakeGate(uint32_t timeoutMs) {
  FairEventWord* word = detail::gGateWord;
  return word != nullptr && (word->TryTake() || detail::TakeGateAfterTry(timeoutMs));
}
inline void GiveGate() {
  FairEventWord* word = detail::gGateWord;
  if (word != nullptr && !word->TrySet()) detail::GiveGateToWaiter();
}
// Threads waiting for the gate now (for tests that line threads up).
size_t GateWaiters();

// Sleeps ms milliseconds without spending CPU on the wait: on POSIX to an
// absolute deadline on the monotonic clock, on Windows on a high-resolution
// timer where the system offers one (else Sleep, which may last until the
// system timer's next tick: up to 15.6 ms at its default resolution).
void SleepMs(uint32_t ms);
uint64_t MonotonicMs();

}  // namespace dervo::platform
