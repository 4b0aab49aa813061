/* SPDX-License-Identifier: MIT */
// The monitor under ApiLock's and the busy gate's logic (fair_lock.h,
// fair_event.h): a mutex and a condition variable, the standard library's on
// POSIX, a critical section and a condition variable on Windows. Neither is
// touched while nobody waits.
//
// Lock(), Unlock(); Wait() and WaitFor(ms) with the monitor locked, as a
// condition variable waits (either may wake early); NotifyAll(); NowMs(), a
// monotonic clock for the timed waits.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#endif

namespace dervo::platform {

#ifdef _WIN32

class Win32Monitor {
 public:
  Win32Monitor() {
    InitializeCriticalSection(&section_);
    InitializeConditionVariable(&changed_);
  }
  ~Win32Monitor() { DeleteCriticalSection(&section_); }
  Win32Monitor(const Win32Monitor&) = delete;
  Win32Monitor& operator=(const Win32Monitor&) = delete;
  void Lock() { EnterCriticalSection(&section_); }
  void Unlock() { LeaveCriticalSection(&section_); }
  void Wait() { SleepConditionVariableCS(&changed_, &section_, INFINITE); }
  void WaitFor(uint32_t ms) { SleepConditionVariableCS(&changed_, &section_, ms); }
  void NotifyAll() { WakeAllConditionVariable(&changed_); }
  static uint64_t NowMs() { return GetTickCount64(); }

 private:
  CRITICAL_SECTION section_;
  CONDITION_VARIABLE changed_;
};
using PlatformMonitor = Win32Monitor;

#else

class StdMonitor {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();
  }
  void WaitFor(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    changed_.wait_for(lock, std::chrono::milliseconds(ms));
    lock.release();
  }
  void NotifyAll() { changed_.notify_all(); }
  static uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};
using PlatformMonitor = StdMonitor;

#endif

}  // namespace dervo::platform
