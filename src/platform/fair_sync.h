// The two waits of the POSIX platform layer, ApiLock and the busy gate, built
// to serve their waiters in the order they came: with a plain mutex a thread
// that calls in a loop takes the lock again before a waiter wakes, and can
// keep it waiting for seconds. Only posix.cpp uses them; tests make their own.
// ApiLock's logic is fair_lock.h's, shared with Windows.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/fair_lock.h"

namespace dervo::platform {

// Auto-reset event: signalled means free; a successful wait unsignals it. A
// Set while threads wait hands the event to the one that waited longest and
// leaves it unsignalled, as a Windows auto-reset event releases one waiter.
class AutoResetEvent {
 public:
  bool Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (signalled_) {  // free, so nobody waits
      signalled_ = false;
      return true;
    }
    const uint64_t ticket = nextTicket_++;
    waiting_.push_back(ticket);
    const auto handed = [&] { return std::find(handed_.begin(), handed_.end(), ticket) != handed_.end(); };
    if (cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), handed)) {
      handed_.erase(std::find(handed_.begin(), handed_.end(), ticket));
      return true;
    }
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    return false;
  }
  // Threads waiting now.
  size_t Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
  }
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_.empty()) {
        signalled_ = true;
        return;
      }
      handed_.push_back(waiting_.front());
      waiting_.pop_front();
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = true;
  uint64_t nextTicket_ = 0;
  std::deque<uint64_t> waiting_;  // in the order they came
  std::deque<uint64_t> handed_;   // given the event, not yet awake
};

// The monitor of ApiLock on POSIX (fair_lock.h).
class StdMonitor {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  void NotifyAll() { cv_.notify_all(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

// ApiLock: recursive, fair, parked while its holder waits for the busy gate.
using FairRecursiveLock = BasicFairRecursiveLock<StdMonitor>;

}  // namespace dervo::platform
