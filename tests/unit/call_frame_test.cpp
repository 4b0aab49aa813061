// SPDX-License-Identifier: MIT
// The call frame, the last-error value, the busy gate and the load order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "DervoAPI.h"
#include "core/error_codes.h"
#include "core/frame.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using CallFrame = PipeTest;

TEST(Load, AttachHandsTheTransportFourTimeoutsBeforeAnythingElse) {
  const auto calls = ProcessCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().call, Call::kSetTimeOut);
  EXPECT_EQ(Hex(calls.front().bytes), "00 00 3A 98 00 00 3A 98 00 00 3A 98 00 00 3A 98");  // 15000 each
  int setTimeOuts = 0;
  for (const auto& call : calls) setTimeOuts += call.call == Call::kSetTimeOut;
  EXPECT_EQ(setTimeOuts, 1);
}

TEST_F(CallFrame, GetLastErrorReadsThenResets) {
  pipe.Close(kHandle, 0);
  EXPECT_EQ(DervoClose(kHandle), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_CLOSE_FAILED);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST(ErrorCodes, IsRetriable) {
  struct Case {
    uint32_t code;
    uint32_t retriable;
  } cases[] = {
      {0x20000000, 1}, {0x20000001, 1}, {0x20000002, 0}, {0x20000003, 0}, {0x20000004, 0},
      {0x200000FF, 1}, {0x20000005, 1}, {0x00000005, 0}, {0x00000000, 0}, {0x80004005, 0},
      {0xA0000000, 1}, {0xA0000003, 1}, {0xFFFFFFFF, 1}, {0xDFFFFFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DervoIsRetriable(c.code), c.retriable) << std::hex << c.code;
}

// The codes, names and messages every user of the header's table sees.
TEST(ErrorCodes, NamesComeFromTheTable) {
  struct Row {
    uint32_t code;
    const char* name;
    const char* message;
  };
  const Row expected[] = {
      {0x20000000, "none", "success, or a failure with no code of its own"},
      {0x20000001, "rejected", "the recorder rejected it"},
      {0x20000002, "not-implemented", "the recorder does not implement it"},
      {0x20000003, "null-argument", "the library was called without a required argument"},
      {0x20000004, "usb-transfer", "the USB transfer failed"},
      {0x200000FF, "close-failed", "the transport could not close the recorder"},
  };
  std::vector<uint32_t> tabled;
#define DERVO_LIST_CODE(value, Name, name, message) tabled.push_back(value);
  DERVO_ERROR_TABLE(DERVO_LIST_CODE)
#undef DERVO_LIST_CODE
  ASSERT_EQ(tabled.size(), std::size(expected));
  for (size_t i = 0; i < tabled.size(); ++i) {
    EXPECT_EQ(tabled[i], expected[i].code) << i;
    EXPECT_STREQ(ErrorName(expected[i].code), expected[i].name) << std::hex << expected[i].code;
    EXPECT_STREQ(ErrorMessage(expected[i].code), expected[i].message) << std::hex << expected[i].code;
  }
  EXPECT_STREQ(ErrorName(0x12345678), "unknown");
  EXPECT_STREQ(ErrorMessage(0x12345678), "");
  const uint32_t constants[] = {kErrorNone,         kErrorRejected,    kErrorNotImplemented,
                                kErrorNullArgument, kErrorUsbTransfer, kErrorCloseFailed};
  for (size_t i = 0; i < std::size(constants); ++i) EXPECT_EQ(constants[i], expected[i].code) << i;
}

// What a replacement transport and a host build against.
TEST(PublicHeaders, RequestCodesAndSizesHaveTheirWireValues) {
  EXPECT_EQ(DERVO_REQUEST_AVC_COMMAND, 0x80u);
  EXPECT_EQ(DERVO_REQUEST_AVC_RESPONSE, 0x81u);
  EXPECT_EQ(DERVO_REQUEST_STATUS, 0x01u);
  EXPECT_EQ(DERVO_REQUEST_VCOM, 0xFFu);
  EXPECT_EQ(DERVO_STATUS_RECORD_SIZE, 4u);
  EXPECT_EQ(DERVO_STATUS_NOTHING_READY, 0x00u);
  EXPECT_EQ(DERVO_STATUS_ANSWER_WAITS, 0x81u);
  EXPECT_EQ(DERVO_STATUS_ACCEPTED, 0xFFu);
  EXPECT_EQ(DERVO_ANSWER_BUFFER_SIZE, 512u);
  EXPECT_EQ(DERVO_DEVICE_TEXT_SIZE, 256u);
  EXPECT_EQ(DERVO_TITLE_BUFFER_SIZE, 1794u);
  EXPECT_EQ(DERVO_DEVICE_NAME_MAX, 256);
}

TEST_F(CallFrame, LastErrorIsPerThread) {
  pipe.Close(kHandle, 0);
  // Every thread reads only once all three have made their calls. The wait
  // spins on an atomic: on Windows the value is the thread's slot itself,
  // which a kernel call on the way (a sleep, a lock) may change.
  std::atomic<int> called{0};
  auto waitForAll = [&called] {
    ++called;
    while (called.load() < 3) {
    }
  };
  uint32_t first = 0, second = 0, third = 0;
  std::thread a([&] {
    DervoOpen(nullptr, nullptr);
    waitForAll();
    first = DervoGetLastError();
  });
  std::thread b([&] {
    DervoClose(kHandle);
    waitForAll();
    second = DervoGetLastError();
  });
  std::thread c([&] {
    (void)DervoGetLastError();
    waitForAll();
    third = DervoGetLastError();
  });
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(first, DERVO_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(second, DERVO_ERROR_CLOSE_FAILED);
  EXPECT_EQ(third, DERVO_ERROR_NONE) << "a thread sees no other thread's code";
}

TEST_F(CallFrame, NestedExportsOnOneThreadDoNotDeadlock) {
  pipe.Enumerate(2).Close(kHandle, 1);
  const int32_t result = RunExport<int32_t>(-1, [] {
    return RunExport<int32_t>(-1, [] { return DervoEnumerateDevice() + static_cast<int32_t>(DervoClose(kHandle)); });
  });
  EXPECT_EQ(result, 3);
  EXPECT_FALSE(platform::ApiLockHeldByThisThread());
}

TEST_F(CallFrame, ExceptionsDoNotCrossTheFrame) {
  EXPECT_EQ(RunExport<uint32_t>(0x80004005u, []() -> uint32_t { throw std::bad_alloc(); }), 0x80004005u);
  EXPECT_FALSE(platform::ApiLockHeldByThisThread());
}

TEST_F(CallFrame, SetBusyTakesAndGivesBack) {
  EXPECT_EQ(SetBusy(1), 1u);
  EXPECT_FALSE(GateIsFree());
  EXPECT_EQ(SetBusy(0), 0u);
  EXPECT_TRUE(GateIsFree());
  EXPECT_EQ(SetBusy(0), 0u) << "giving back a free gate leaves it free";
  EXPECT_TRUE(platform::TakeGate(0));
  EXPECT_FALSE(platform::TakeGate(0)) << "nothing counts the give-backs";
  platform::GiveGate();
  EXPECT_EQ(SetBusy(7), 1u) << "any nonzero flag takes the gate";
  EXPECT_FALSE(GateIsFree());
  SetBusy(0);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(CallFrame, GateIsNotOwnedByAThread) {
  ASSERT_EQ(SetBusy(1), 1u);
  std::thread([] { SetBusy(0); }).join();
  EXPECT_TRUE(GateIsFree());
}

// The one real-time test of the gate's 10 s limit.
TEST_F(CallFrame, CommandWaitsTenSecondsWhileTheHostHoldsTheGate) {
  ASSERT_EQ(SetBusy(1), 1u);
  const uint8_t frame[] = {0x00, 0x18, 0x08};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DervoUsbAvcSend(kHandle, frame, 3), 0u);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(9900));
  EXPECT_LT(waited, std::chrono::milliseconds(12000));
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  EXPECT_TRUE(pipe.Calls().empty()) << "nothing is sent without the gate";
  EXPECT_FALSE(GateIsFree()) << "the host still holds it";
  SetBusy(0);
}

}  // namespace
}  // namespace dervo::test
