// The two waits of the POSIX platform layer, ApiLock and the busy gate, built
// to serve their waiters in the order they came: with a plain mutex a thread
// that calls in a loop takes the lock again before a waiter wakes, and can
// keep it waiting for seconds. Only posix.cpp uses them; tests make their own.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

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

// ApiLock: recursive, and taken in the order the threads asked for it.
class FairRecursiveLock {
 public:
  void Lock() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (depth_ > 0 && owner_ == self) {
      ++depth_;
      return;
    }
    const uint64_t ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
    owner_ = self;
    depth_ = 1;
  }
  // Threads waiting now.
  uint64_t Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nextTicket_ - serving_ - (depth_ > 0 ? 1 : 0);
  }
  void Unlock() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--depth_ > 0) return;
      owner_ = std::thread::id();
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
  std::thread::id owner_;
  int depth_ = 0;
};

}  // namespace dervo::platform
