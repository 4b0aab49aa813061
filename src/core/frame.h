/* SPDX-License-Identifier: MIT */
// The frame every export runs in: reset the thread's last error, hold ApiLock
// for the whole call, and never let a C++ exception cross the C ABI.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/busy_gate.h"
#include "core/clock.h"
#include "core/error_codes.h"
#include "platform/platform.h"

namespace dervo {

using platform::ThreadState;

inline void SetLastError(uint32_t code) { platform::SetLastErrorValue(code); }
inline void SetLastError(ThreadState& thread, uint32_t code) { platform::SetLastErrorValue(thread, code); }
inline uint32_t LastError() { return platform::GetLastErrorValue(); }

// How an export takes ApiLock: as every export does, or as the end of the
// calling thread's own exchange, which may borrow the lock from a holder that
// waits for the gate this exchange holds (core/busy_gate.h).
enum class ApiLockUse { kTake, kEndOwnExchange };

// Holds ApiLock for one scope; the lock is recursive, so nested exports on the
// same thread take it again.
class ApiLockHold {
 public:
  explicit ApiLockHold(ApiLockUse use = ApiLockUse::kTake) : ApiLockHold(platform::ThisThreadState(), use) {}
  ApiLockHold(ThreadState& thread, ApiLockUse use) : thread_(thread) {
    if (use == ApiLockUse::kEndOwnExchange && BusyGateHeldFor(thread)) {
      platform::TakeApiLockOrBorrow(thread);
    } else {
      platform::TakeApiLock(thread);
    }
  }
  ~ApiLockHold() { platform::ReleaseApiLock(thread_); }
  ApiLockHold(const ApiLockHold&) = delete;
  ApiLockHold& operator=(const ApiLockHold&) = delete;

 private:
  ThreadState& thread_;
};

// The bound of a whole export: 110 minutes from the moment its outermost
// frame holds ApiLock. The longest export a recorder can make while it keeps
// every per-command bound (a 15 s poll, 60 s of INTERIM answers) and hands
// out or takes in title pieces of the least size the title sequences accept
// is 85 commands of at most 75 s each, 106 minutes (titles/title_text.cpp
// works it out): only a recorder that breaks those bounds in some other way,
// answering every transfer late, say, reaches this one. Past it the exchange
// sends nothing more and reads on no further: the export fails with
// kErrorUsbTransfer and the busy gate given back.
inline constexpr uint64_t kExportLimitMs = 110ull * 60 * 1000;

// Times the calling thread's export for one scope. Only the outermost scope
// starts the bound, with the one reading of the clock an export makes before
// its first command; the exports nested in it (every command's send, a title
// read inside a title write) share it.
class ExportTime {
 public:
  ExportTime() : ExportTime(platform::ThisThreadState()) {}
  explicit ExportTime(ThreadState& thread) : thread_(thread) {
    if (thread.exportDepth++ == 0) thread.exportStartMs = NowMs();
  }
  ~ExportTime() { --thread_.exportDepth; }
  ExportTime(const ExportTime&) = delete;
  ExportTime& operator=(const ExportTime&) = delete;

 private:
  ThreadState& thread_;
};
// The time the thread's export has left (kExportLimitMs outside one), and
// whether it has reached its bound (never outside an export).
// At `nowMs`, within an export.
inline uint64_t ExportTimeLeftMs(const ThreadState& thread, uint64_t nowMs) {
  const uint64_t spent = nowMs - thread.exportStartMs;
  return spent >= kExportLimitMs ? 0 : kExportLimitMs - spent;
}
inline uint64_t ExportTimeLeftMs(const ThreadState& thread) {
  return thread.exportDepth == 0 ? kExportLimitMs : ExportTimeLeftMs(thread, NowMs());
}
inline bool ExportTimeIsUp(const ThreadState& thread) { return ExportTimeLeftMs(thread) == 0; }
// The same for the calling thread.
inline uint64_t ExportTimeLeftMs() { return ExportTimeLeftMs(platform::ThisThreadState()); }
inline bool ExportTimeIsUp() { return ExportTimeIsUp(platform::ThisThreadState()); }

// The standard frame: last error reset, ApiLock held, `failure` returned when
// the body throws (out of memory, for instance). The last act writes the
// thread's slot again, so that the value the host reads is the one the export
// set, whatever kernel calls on the way did to the slot. The thread's record
// is looked up once; a body that takes it is handed it.
template <typename Result, typename Body>
Result RunExport(Result failure, Body&& body, ApiLockUse use = ApiLockUse::kTake) noexcept {
  ThreadState& thread = platform::ThisThreadState();
  SetLastError(thread, kErrorNone);
  Result result = failure;
  try {
    ApiLockHold hold(thread, use);
    ExportTime time(thread);
    if constexpr (std::is_invocable_v<Body&, ThreadState&>) {
      result = body(thread);
    } else {
      result = body();
    }
  } catch (...) {
  }
  platform::PublishLastError(thread);
  return result;
}

// The frame of the Vcom exports: last error reset, no lock.
template <typename Result, typename Body>
Result RunUnlocked(Result failure, Body&& body) noexcept {
  ThreadState& thread = platform::ThisThreadState();
  SetLastError(thread, kErrorNone);
  Result result = failure;
  try {
    result = body();
  } catch (...) {
  }
  platform::PublishLastError(thread);
  return result;
}

// Result conventions of the exports.
inline constexpr uint32_t kFlagSuccess = 1;
inline constexpr uint32_t kFlagFailure = 0;
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusFailure = 0x80004005u;
inline constexpr int32_t kZeroSuccess = 0;
inline constexpr int32_t kMinusOne = -1;

inline uint32_t AsFlag(bool ok) { return ok ? kFlagSuccess : kFlagFailure; }
inline uint32_t AsStatusCode(bool ok) { return ok ? kStatusSuccess : kStatusFailure; }
inline int32_t AsZeroOrMinusOne(bool ok) { return ok ? kZeroSuccess : kMinusOne; }

}  // namespace dervo
