// The few kernel services the library rests on. posix.cpp and win32.cpp are
// the two implementations; nothing else in src/ touches the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dervo::platform {

// The calling thread's last-error value, as the library last set it. Setting
// it writes the thread's slot too (GetLastError() on Windows), which kernel
// calls may change afterwards; the value itself stays.
uint32_t GetLastErrorValue();
void SetLastErrorValue(uint32_t value);
// Writes the value to the slot again: the last act of every export, so that
// the slot holds what the export set whatever was called on the way.
void PublishLastError();
// The slot as it is (what DervoGetLastError returns, whoever wrote it last),
// and put back as it was (for SetBusy, which leaves it).
uint32_t ReadLastErrorSlot();
void WriteLastErrorSlot(uint32_t value);

// ApiLock: one process-wide recursive lock, no time-out.
void LockApi();
void UnlockApi();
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
// Threads waiting for ApiLock now, and whether its holder has parked it (for
// tests that line threads up).
size_t ApiLockWaiters();
bool ApiLockParked();

// BusyGate: one process-wide auto-reset event, created free. TakeGate waits up
// to timeoutMs for it to be free and takes it in the same step.
bool TakeGate(uint32_t timeoutMs);
void GiveGate();

void SleepMs(uint32_t ms);
uint64_t MonotonicMs();

}  // namespace dervo::platform
