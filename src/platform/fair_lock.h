// ApiLock's logic, the same on every platform over a monitor of its own (a
// mutex and a condition variable: std:: on POSIX, a critical section and a
// condition variable on Windows):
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
// Monitor: Lock(), Unlock(), Wait() (with the monitor locked, as a condition
// variable waits), NotifyAll().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace dervo::platform {

// A token of the calling thread: nonzero, and unique among the threads alive.
inline uintptr_t ThisThreadToken() {
  static thread_local char marker;
  return reinterpret_cast<uintptr_t>(&marker);
}

template <typename Monitor>
class BasicFairRecursiveLock {
 public:
  void Lock() { Take(false); }
  // Lock, or borrow the lock while its holder has parked it for this thread.
  void LockOrBorrow() { Take(true); }
  void Unlock() {
    const uintptr_t self = ThisThreadToken();
    monitor_.Lock();
    if (borrower_ == self) {
      if (--borrowDepth_ == 0) borrower_ = 0;
    } else if (--depth_ == 0) {
      owner_ = 0;
      if (!waiting_.empty()) {
        handed_ = waiting_.front();
        waiting_.pop_front();
      }
    }
    monitor_.Unlock();
    monitor_.NotifyAll();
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
    while (borrower_ != 0) monitor_.Wait();
    monitor_.Unlock();
  }

  // Threads waiting in line now, and whether the holder has parked the lock.
  size_t Waiting() {
    monitor_.Lock();
    const size_t n = waiting_.size();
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
  void Take(bool mayBorrow) {
    const uintptr_t self = ThisThreadToken();
    monitor_.Lock();
    if (owner_ == self) {
      ++depth_;
    } else if (borrower_ == self) {
      ++borrowDepth_;
    } else if (owner_ == 0 && handed_ == 0 && waiting_.empty()) {
      owner_ = self;
      depth_ = 1;
    } else {
      const uint64_t ticket = ++nextTicket_;
      waiting_.push_back(ticket);
      for (;;) {
        if (handed_ == ticket) {
          handed_ = 0;
          owner_ = self;
          depth_ = 1;
          break;
        }
        if (mayBorrow && parkedFor_ == self && borrower_ == 0) {
          waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
          borrower_ = self;
          borrowDepth_ = 1;
          break;
        }
        monitor_.Wait();
      }
    }
    monitor_.Unlock();
  }

  Monitor monitor_;
  uintptr_t owner_ = 0;
  int depth_ = 0;
  uint64_t nextTicket_ = 0;
  std::deque<uint64_t> waiting_;  // tickets, in the order they came
  uint64_t handed_ = 0;           // the ticket given the lock, not yet awake
  uintptr_t parkedFor_ = 0;
  uintptr_t borrower_ = 0;
  int borrowDepth_ = 0;
};

}  // namespace dervo::platform
