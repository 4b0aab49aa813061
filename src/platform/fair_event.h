/* SPDX-License-Identifier: MIT */
// The busy gate's logic, the same on every platform over a monitor of its own
// (platform/monitor.h): an auto-reset event, signalled meaning free, that a
// successful wait unsignals. A Set while threads wait hands the event to the
// one that waited longest and leaves it unsignalled, as an auto-reset event
// releases one waiter; a plain event lets a thread that gives it back and asks
// again at once take it before the waiter wakes.
//
// The event is one word: signalled, or a flag set while threads wait. Taking a
// free event and setting one that nobody waits for is one atomic step each;
// only a thread that must wait, and a Set that finds one waiting, use the
// monitor and the line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/wait_line.h"

namespace dervo::platform {

// The event's word, and the two steps on it that need neither the monitor nor
// the line: taking a free event, and setting one that nobody waits for. The
// platform layer makes them in place (platform.h); Wait and Set begin with them.
struct FairEventWord {
  static constexpr uint32_t kSignalled = 1;
  static constexpr uint32_t kWaiters = 2;

  // Takes the event if it is free.
  bool TryTake() {
    uint32_t expected = kSignalled;
    return state.compare_exchange_strong(expected, 0, std::memory_order_acquire, std::memory_order_relaxed);
  }
  // Sets the event if nobody waits for it (a Set on a free event leaves it
  // free); false when a waiter must be handed it.
  bool TrySet() {
    uint32_t expected = 0;
    return state.compare_exchange_strong(expected, kSignalled, std::memory_order_release, std::memory_order_relaxed) ||
           expected == kSignalled;
  }

  std::atomic<uint32_t> state{kSignalled};  // created free
};

template <typename Monitor>
class BasicFairEvent {
 public:
  // Waits up to timeoutMs to take the event; whether it was taken.
  bool Wait(uint32_t timeoutMs) { return word_.TryTake() || WaitAfterTry(timeoutMs); }
  // The rest of Wait, once TryTake found the event taken.
  bool WaitAfterTry(uint32_t timeoutMs) { return timeoutMs != 0 && WaitInLine(timeoutMs); }
  void Set() {
    if (!word_.TrySet()) SetForWaiter();
  }
  // The rest of Set, once TrySet found threads waiting.
  void SetForWaiter() {
    monitor_.Lock();
    if (InLine* first = line_.First()) {
      Leave(first);
      first->handed = true;
    } else {  // the ones in line gave up since
      uint32_t state = 0;
      word_.state.compare_exchange_strong(state, kSignalled, std::memory_order_release, std::memory_order_relaxed);
    }
    monitor_.Unlock();
    monitor_.NotifyAll();
  }
  FairEventWord& Word() { return word_; }
  // Threads waiting now.
  size_t Waiting() {
    monitor_.Lock();
    const size_t n = line_.Size();
    monitor_.Unlock();
    return n;
  }

 private:
  static constexpr uint32_t kSignalled = FairEventWord::kSignalled;
  static constexpr uint32_t kWaiters = FairEventWord::kWaiters;

  struct InLine {
    bool handed = false;
    InLine* next = nullptr;
  };

  bool WaitInLine(uint32_t timeoutMs) {
    const uint64_t deadline = Monitor::NowMs() + timeoutMs;
    monitor_.Lock();
    // Flag the event as waited for, unless it was set since: then take it.
    uint32_t state = word_.state.load(std::memory_order_relaxed);
    for (;;) {
      if (state == kSignalled) {
        if (word_.state.compare_exchange_weak(state, 0, std::memory_order_acquire, std::memory_order_relaxed)) {
          monitor_.Unlock();
          return true;
        }
      } else if (state == kWaiters || word_.state.compare_exchange_weak(state, kWaiters, std::memory_order_relaxed,
                                                                        std::memory_order_relaxed)) {
        break;
      }
    }
    InLine me;
    line_.Join(&me);
    while (!me.handed) {
      const uint64_t now = Monitor::NowMs();
      if (now >= deadline) {  // gave up: out of line, and the flag with the last one
        Leave(&me);
        break;
      }
      monitor_.WaitFor(static_cast<uint32_t>(deadline - now));
    }
    monitor_.Unlock();
    return me.handed;
  }

  // Takes a waiter out of the line (under the monitor); the flag goes with
  // the last one.
  void Leave(InLine* who) {
    line_.Leave(who);
    if (line_.Empty()) word_.state.store(0, std::memory_order_relaxed);
  }

  FairEventWord word_;
  Monitor monitor_;
  // Under the monitor:
  WaitLine<InLine> line_;
};

}  // namespace dervo::platform
