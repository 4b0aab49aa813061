// Found by the thread stress test: a thread that took ApiLock, or the busy
// gate, in a loop kept another thread waiting for seconds, because a free
// lock went to whichever thread asked first after it was released, and that
// was the one that had just released it. Both now serve their waiters in the
// order they came (platform/fair_sync.h); these tests hold them to it.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fair_sync.h"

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

TEST(LockFairness, ApiLockWentToTheThreadThatHadJustReleasedIt) {
  platform::FairRecursiveLock lock;
  Order order;
  lock.Lock();
  lock.Lock();  // recursive: the holder takes it again at once
  std::thread b([&] {
    lock.Lock();
    order.Add("b");
    lock.Unlock();
  });
  UntilWaiting(lock, 1);
  std::thread c([&] {
    lock.Lock();
    order.Add("c");
    lock.Unlock();
  });
  UntilWaiting(lock, 2);
  lock.Unlock();
  EXPECT_EQ(lock.Waiting(), 2u) << "still held once";
  // The holder lets go and asks again at once: it comes after the two waiting.
  lock.Unlock();
  lock.Lock();
  order.Add("a");
  lock.Unlock();
  b.join();
  c.join();
  EXPECT_EQ(order.Get(), "b c a");
  EXPECT_EQ(lock.Waiting(), 0u);
}

TEST(LockFairness, TheBusyGateWentToTheThreadThatHadJustGivenItBack) {
  platform::AutoResetEvent gate;
  Order order;
  ASSERT_TRUE(gate.Wait(0));
  std::thread b([&] {
    ASSERT_TRUE(gate.Wait(60000));
    order.Add("b");
    gate.Set();
  });
  UntilWaiting(gate, 1);
  std::thread c([&] {
    ASSERT_TRUE(gate.Wait(60000));
    order.Add("c");
    gate.Set();
  });
  UntilWaiting(gate, 2);
  // Given back and asked for again at once: it goes to the two waiting first.
  gate.Set();
  ASSERT_TRUE(gate.Wait(60000));
  order.Add("a");
  b.join();
  c.join();
  EXPECT_EQ(order.Get(), "b c a");
  gate.Set();
  EXPECT_TRUE(gate.Wait(0)) << "free after the last give-back";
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

}  // namespace
}  // namespace dervo::test
#endif
