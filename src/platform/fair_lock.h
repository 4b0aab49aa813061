/* SPDX-License-Identifier: MIT */
// ApiLock's logic, the same on every platform over a monitor of its own
// (platform/monitor.h):
//
//   - recursive, and taken in the order the threads asked for it: with a
//     plain mutex a thread that calls in a loop takes the lock again before a
//     waiter wakes, and can keep it waiting for seconds;
//   - parked: its holder, about to wait for something only one other thread
//     can bring about (the busy gate, held by that thread's exchange), parks
//     the lock for that thread, which may then borrow it, ahead of every
//     thread waiting in line, as if it were free. The holder does nothing
//     under the lock while parked, so the two never run under it at once; on
//     Unpark it waits until the borrower has let go.
//
// The lock is one word: its owner's token, with a flag set while threads wait
// in line. Taking a free lock, taking it again and letting it go with nobody
// waiting is one atomic step each, as a plain mutex's, and touches neither the
// monitor nor the line. A thread that finds the lock held sets the flag and
// joins the line under the monitor; an owner that finds the flag set when it
// lets go hands the lock straight to the first in line, so that no thread that
// comes later can take it in between.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/thread_state.h"
#include "platform/wait_line.h"

namespace dervo::platform {

template <typename Monitor>
class BasicFairRecursiveLock {
 public:
  // Each with the calling thread's token (ThisThreadToken), or looking it up.
  void Lock(uintptr_t self) { Take(self, false); }
  void Lock() { Lock(ThisThreadToken()); }
  // Lock, or borrow the lock while its holder has parked it for this thread.
  void LockOrBorrow(uintptr_t self) { Take(self, true); }
  void LockOrBorrow() { LockOrBorrow(ThisThreadToken()); }
  void Unlock() { Unlock(ThisThreadToken()); }
  void Unlock(uintptr_t self) {
    if (borrower_.load(std::memory_order_relaxed) == self) {
      if (--borrowDepth_ > 0) return;
      monitor_.Lock();
      borrower_.store(0, std::memory_order_relaxed);
      monitor_.Unlock();
      monitor_.NotifyAll();  // the holder, waiting to unpark
      return;
    }
    if (--depth_ > 0) return;
    uintptr_t expected = self;
    if (state_.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed)) return;
    HandOver();
  }

  // Called by the holder only.
  void Park(uintptr_t borrower) {
    monitor_.Lock();
    parkedFor_ = borrower;
    monitor_.Unlock();
    monitor_.NotifyAll();
  }
  // Returns when no borrower holds the lock any more.
  void Unpark() {
    monitor_.Lock();
    parkedFor_ = 0;
    while (borrower_.load(std::memory_order_relaxed) != 0) monitor_.Wait();
    monitor_.Unlock();
  }

  // Threads waiting in line now, and whether the holder has parked the lock.
  size_t Waiting() {
    monitor_.Lock();
    const size_t n = line_.Size();
    monitor_.Unlock();
    return n;
  }
  bool Parked() {
    monitor_.Lock();
    const bool parked = parkedFor_ != 0;
    monitor_.Unlock();
    return parked;
  }

 private:
  static constexpr uintptr_t kWaiters = 1;  // the flag; tokens are even

  // A thread in line, on its own stack.
  struct InLine {
    uintptr_t thread = 0;
    InLine* next = nullptr;
  };

  void Take(uintptr_t self, bool mayBorrow) {
    uintptr_t state = 0;
    if (state_.compare_exchange_strong(state, self, std::memory_order_acquire, std::memory_order_relaxed)) {
      depth_ = 1;
    } else if ((state & ~kWaiters) == self) {
      ++depth_;
    } else if (borrower_.load(std::memory_order_relaxed) == self) {
      ++borrowDepth_;
    } else {
      WaitInLine(self, mayBorrow);
    }
  }

  void WaitInLine(uintptr_t self, bool mayBorrow) {
    monitor_.Lock();
    // Flag the lock, so that its owner hands it over; it may have been let go
    // since, and then nobody waits: take it.
    uintptr_t state = state_.load(std::memory_order_relaxed);
    for (;;) {
      if (state == 0) {
        if (state_.compare_exchange_weak(state, self, std::memory_order_acquire, std::memory_order_relaxed)) {
          monitor_.Unlock();
          depth_ = 1;
          return;
        }
      } else if ((state & kWaiters) != 0 ||
                 state_.compare_exchange_weak(state, state | kWaiters, std::memory_order_relaxed)) {
        break;
      }
    }
    InLine me{self, nullptr};
    line_.Join(&me);
    for (;;) {
      if ((state_.load(std::memory_order_acquire) & ~kWaiters) == self) {  // handed over, out of line
        depth_ = 1;
        break;
      }
      if (mayBorrow && parkedFor_ == self && borrower_.load(std::memory_order_relaxed) == 0) {
        line_.Leave(&me);
        borrower_.store(self, std::memory_order_relaxed);
        borrowDepth_ = 1;
        break;
      }
      monitor_.Wait();
    }
    monitor_.Unlock();
  }

  // The owner lets go while threads wait: the first in line owns the lock now.
  void HandOver() {
    monitor_.Lock();
    InLine* first = line_.First();
    if (first == nullptr) {  // the only ones in line left it to borrow
      state_.store(0, std::memory_order_release);
    } else {
      line_.Leave(first);
      state_.store(first->thread | (line_.Empty() ? 0 : kWaiters), std::memory_order_release);
    }
    monitor_.Unlock();
    monitor_.NotifyAll();
  }

  std::atomic<uintptr_t> state_{0};  // the owner's token | kWaiters
  int depth_ = 0;                    // the owner's alone
  Monitor monitor_;
  // Under the monitor:
  WaitLine<InLine> line_;
  uintptr_t parkedFor_ = 0;
  std::atomic<uintptr_t> borrower_{0};  // written under the monitor; the borrower reads its own
  int borrowDepth_ = 0;                 // the borrower's alone
};

}  // namespace dervo::platform
