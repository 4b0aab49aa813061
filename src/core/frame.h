// The frame every export runs in: reset the thread's last error, hold ApiLock
// for the whole call, and never let a C++ exception cross the C ABI.
#pragma once

#include <cstdint>

#include "core/error_codes.h"
#include "platform/platform.h"

namespace dervo {

inline void SetLastError(uint32_t code) { platform::SetLastErrorValue(code); }
inline uint32_t LastError() { return platform::GetLastErrorValue(); }

// Holds ApiLock for one scope; the lock is recursive, so nested exports on the
// same thread take it again.
class ApiLockHold {
 public:
  ApiLockHold() { platform::LockApi(); }
  ~ApiLockHold() { platform::UnlockApi(); }
  ApiLockHold(const ApiLockHold&) = delete;
  ApiLockHold& operator=(const ApiLockHold&) = delete;
};

// The standard frame: last error reset, ApiLock held, `failure` returned when
// the body throws (out of memory, for instance). The last act writes the
// thread's slot again, so that the value the host reads is the one the export
// set, whatever kernel calls on the way did to the slot.
template <typename Result, typename Body>
Result RunExport(Result failure, Body&& body) noexcept {
  SetLastError(kErrorNone);
  Result result = failure;
  try {
    ApiLockHold hold;
    result = body();
  } catch (...) {
  }
  platform::PublishLastError();
  return result;
}

// The frame of the Vcom exports: last error reset, no lock.
template <typename Result, typename Body>
Result RunUnlocked(Result failure, Body&& body) noexcept {
  SetLastError(kErrorNone);
  Result result = failure;
  try {
    result = body();
  } catch (...) {
  }
  platform::PublishLastError();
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
