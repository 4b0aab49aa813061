/* SPDX-License-Identifier: MIT */
// What the library keeps for each thread, in one thread-local record. In a
// shared library every look-up of a thread-local value is a call into the
// runtime, so an export looks the record up once, on entry, and hands it on
// to its lock, its time bound and its last error.
#pragma once

#include <cstdint>

namespace dervo::platform {

struct ThreadState {
  uint32_t lastError = 0x20000000u;  // the value the library last set
  int apiLockDepth = 0;              // ApiLock's takes not yet let go
  uint32_t exportDepth = 0;          // export frames open, nested ones too
  uint64_t exportStartMs = 0;        // when the outermost of them began
};

// The look-up. Out of line on purpose: a compiler that sees the thread-local
// variable itself looks it up again wherever it is used (a call each time in a
// shared library) instead of keeping the address it has.
ThreadState& ThisThreadState();

// A token of a thread: its record's address, nonzero, even and unique among
// the threads alive.
inline uintptr_t TokenOf(const ThreadState& thread) { return reinterpret_cast<uintptr_t>(&thread); }
inline uintptr_t ThisThreadToken() { return TokenOf(ThisThreadState()); }

}  // namespace dervo::platform
