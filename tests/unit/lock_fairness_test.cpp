// SPDX-License-Identifier: MIT
// Found by the thread stress test: a thread that took ApiLock, or the busy
// gate, in a loop kept another thread waiting for seconds, because a free
// lock went to whichever thread asked first after it was released, and that
// was the one that had just released it. Both now serve their waiters in the
// order they came (platform/fair_sync.h), on every platform: these tests hold
// the platform's own types to it, under Wine too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fair_sync.h"
#include "platform/platform.h"

namespace dervo::test {
namespace {

// The order in which threads got through.
class Order {
 public:
  void Add(const char* who) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_ += order_.empty() ? who : std::string(" ") + who;
  }
  std::string Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::string order_;
};

template <typename Waits>
void UntilWaiting(Waits& waits, size_t count) {
  while (waits.Waiting() < count) std::this_thread::yield();
}

// A lock or a gate as the tests of order use it: a type of its own, or the
// library's own ApiLock and busy gate through the platform layer.
struct Waits {
  const char* what;
  std::function<void()> take, release;
  std::function<size_t()> waiting;
  size_t Waiting() const { return waiting(); }
};

platform::FairRecursiveLock gLock;
platform::AutoResetEvent gGate;

const Waits kLocks[] = {
    {"a FairRecursiveLock", [] { gLock.Lock(); }, [] { gLock.Unlock(); }, [] { return gLock.Waiting(); }},
    {"ApiLock", platform::LockApi, platform::UnlockApi, platform::ApiLockWaiters},
};
const Waits kGates[] = {
    {"an AutoResetEvent", [] { ASSERT_TRUE(gGate.Wait(60000)); }, [] { gGate.Set(); }, [] { return gGate.Waiting(); }},
    {"the busy gate", [] { ASSERT_TRUE(platform::TakeGate(60000)); }, platform::GiveGate, platform::GateWaiters},
};

TEST(LockFairness, ApiLockWentToTheThreadThatHadJustReleasedIt) {
  for (const Waits& lock : kLocks) {
    Order order;
    lock.take();
    lock.take();  // recursive: the holder takes it again at once
    std::thread b([&] {
      lock.take();
      order.Add("b");
      lock.release();
    });
    UntilWaiting(lock, 1);
    std::thread c([&] {
      lock.take();
      order.Add("c");
      lock.release();
    });
    UntilWaiting(lock, 2);
    lock.release();
    EXPECT_EQ(lock.Waiting(), 2u) << lock.what << ": still held once";
    // The holder lets go and asks again at once: it comes after the two waiting.
    lock.release();
    lock.take();
    order.Add("a");
    lock.release();
    b.join();
    c.join();
    EXPECT_EQ(order.Get(), "b c a") << lock.what;
    EXPECT_EQ(lock.Waiting(), 0u) << lock.what;
  }
}

TEST(LockFairness, TheBusyGateWentToTheThreadThatHadJustGivenItBack) {
  for (const Waits& gate : kGates) {
    Order order;
    gate.take();
    std::thread b([&] {
      gate.take();
      order.Add("b");
      gate.release();
    });
    UntilWaiting(gate, 1);
    std::thread c([&] {
      gate.take();
      order.Add("c");
      gate.release();
    });
    UntilWaiting(gate, 2);
    // Given back and asked for again at once: it goes to the two waiting first.
    gate.release();
    gate.take();
    order.Add("a");
    b.join();
    c.join();
    EXPECT_EQ(order.Get(), "b c a") << gate.what;
    gate.release();
    EXPECT_EQ(gate.Waiting(), 0u) << gate.what;
  }
  EXPECT_TRUE(gGate.Wait(0)) << "free after the last give-back";
  gGate.Set();
}

TEST(LockFairness, AWaitThatTimesOutLeavesNoPlaceInTheQueue) {
  platform::AutoResetEvent gate;
  ASSERT_TRUE(gate.Wait(0));
  EXPECT_FALSE(gate.Wait(0)) << "taken: no wait takes it";
  EXPECT_FALSE(gate.Wait(5));
  EXPECT_EQ(gate.Waiting(), 0u);
  // The give-back is not handed to a waiter that gave up: the gate is free.
  gate.Set();
  EXPECT_TRUE(gate.Wait(0));
  EXPECT_FALSE(gate.Wait(0));
  // Giving back a free gate leaves it free, once.
  gate.Set();
  gate.Set();
  EXPECT_TRUE(gate.Wait(0));
  EXPECT_FALSE(gate.Wait(0));
}

TEST(LockFairness, TheHolderParksTheLockForOneThreadWhichGoesAheadOfTheLine) {
  platform::FairRecursiveLock lock;
  Order order;
  lock.Lock();
  std::thread c([&] {  // first in line
    lock.Lock();
    order.Add("c");
    lock.Unlock();
  });
  UntilWaiting(lock, 1);
  std::atomic<uintptr_t> borrowerToken{0};
  std::atomic<bool> borrowed{false}, letGo{false};
  std::thread b([&] {
    borrowerToken = platform::ThisThreadToken();
    lock.LockOrBorrow();
    lock.LockOrBorrow();  // a nested export of the borrower
    order.Add("b");
    borrowed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.Unlock();
    letGo = true;
    lock.Unlock();
  });
  UntilWaiting(lock, 2);
  lock.Park(borrowerToken);
  while (!borrowed) std::this_thread::yield();
  lock.Unpark();
  EXPECT_TRUE(letGo) << "Unpark returns once the borrower has let go";
  order.Add("a");
  EXPECT_EQ(lock.Waiting(), 1u) << "c still in line";
  lock.Unlock();
  b.join();
  c.join();
  EXPECT_EQ(order.Get(), "b a c");
}

TEST(LockFairness, ALockWhoseLineLeftToBorrowIsFreeWhenLetGo) {
  platform::FairRecursiveLock lock;
  lock.Lock();
  std::atomic<uintptr_t> borrowerToken{0};
  std::atomic<bool> borrowed{false};
  std::thread b([&] {
    borrowerToken = platform::ThisThreadToken();
    lock.LockOrBorrow();
    borrowed = true;
    lock.Unlock();
  });
  UntilWaiting(lock, 1);
  lock.Park(borrowerToken);
  while (!borrowed) std::this_thread::yield();
  lock.Unpark();
  b.join();
  EXPECT_EQ(lock.Waiting(), 0u);
  lock.Unlock();
  std::thread other([&] {  // takes the free lock at once, and lets it go
    lock.Lock();
    lock.Unlock();
  });
  other.join();
  lock.Lock();
  lock.Unlock();
  EXPECT_EQ(lock.Waiting(), 0u);
}

// Threads that take the lock (twice, nested) or the gate and give it back in
// a loop: never two inside at once, and every one of them gets through.
TEST(LockFairness, OneThreadInsideAtATimeOnEveryPath) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  platform::FairRecursiveLock lock;
  platform::AutoResetEvent gate;
  struct Case {
    const char* what;
    std::function<void()> enter, leave;
  } cases[] = {
      {"ApiLock",
       [&] {
         lock.Lock();
         lock.Lock();
       },
       [&] {
         lock.Unlock();
         lock.Unlock();
       }},
      {"busy gate", [&] { ASSERT_TRUE(gate.Wait(60000)); }, [&] { gate.Set(); }},
  };
  for (const Case& c : cases) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long long total = 0;  // guarded by what is tested
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          c.enter();
          if (inside.fetch_add(1) != 0) ++overlaps;
          ++total;
          inside.fetch_sub(1);
          c.leave();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0) << c.what;
    EXPECT_EQ(total, kThreads * kRounds) << c.what;
  }
  EXPECT_EQ(lock.Waiting(), 0u);
  EXPECT_EQ(gate.Waiting(), 0u);
  EXPECT_TRUE(gate.Wait(0)) << "free after the last give-back";
}

}  // namespace
}  // namespace dervo::test
