// SPDX-License-Identifier: MIT
// The gate's owner ends its exchange ahead of the threads that wait for its
// gate: a host's DervoUsbAvcSend holds the gate, other threads' exports each
// hold ApiLock in turn while they wait for it, and the host's DervoUsbAvcRecv,
// which needs ApiLock, must not queue behind them (each would wait out the
// gate's 10 s and fail, and the answer, ready at once, be read last).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "DervoAPI.h"
#include "platform/platform.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using GateConvoy = PipeTest;

constexpr int kWaiters = 4;

TEST_F(GateConvoy, TheOwnerReadsItsAnswerAheadOfThreadsWaitingForItsGate) {
  const uint8_t query[] = {0x01, 0xFF, 0xB2, 0x7F};
  pipe.Idle().Send("01 FF B2 7F").Answer("0C FF B2 70");
  for (int i = 0; i < kWaiters; ++i) pipe.Command("00 18 C5 FF 00 00 00 00", "09 18 C5 FF 00 00 00 00");

  ASSERT_EQ(DervoUsbAvcSend(kHandle, query, 4), 1u);
  uint32_t results[kWaiters] = {}, errors[kWaiters] = {};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      results[i] = DervoStopPlay(kHandle);
      errors[i] = DervoGetLastError();
    });
  }
  // One waiter holds ApiLock and waits for the gate; the others wait for ApiLock.
  const auto lined = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(platform::ApiLockParked() && platform::ApiLockWaiters() == kWaiters - 1) &&
         std::chrono::steady_clock::now() < lined) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(platform::ApiLockParked()) << "a waiter holds ApiLock and waits for the gate";
  EXPECT_EQ(platform::ApiLockWaiters(), static_cast<size_t>(kWaiters - 1));

  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbAvcRecv(kHandle, answer, DERVO_ANSWER_BUFFER_SIZE, &received), 1u);
  EXPECT_EQ(Hex(answer, received), "0C FF B2 70");
  for (std::thread& t : waiters) t.join();
  for (int i = 0; i < kWaiters; ++i) {
    EXPECT_EQ(results[i], 1u) << "waiter " << i << " took the gate once the owner gave it back";
    EXPECT_EQ(errors[i], DERVO_ERROR_NONE) << "waiter " << i;
  }
}

}  // namespace
}  // namespace dervo::test
