// SPDX-License-Identifier: MIT
// The transport's registry while one backend waits: an enumeration, an open or
// a close that hangs on its device holds up no other thread's recorder.
#include "usb/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "DervoUSB.h"
#include "sim_test_util.h"

namespace dervo::sim::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any healthy step on a loaded machine; only a thread stuck
// behind the held one ever reaches it.
constexpr auto kStuck = 20s;
// A held step waits longer than that, so that a thread stuck behind it is seen.
constexpr auto kHeldAtMost = 3 * kStuck;

enum class Step { kEnumerate, kOpen, kClose };

// Where the held backend stops, one call at a time, until the test lets it go.
class Hold {
 public:
  void Arm(Step step) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = step;
    holding_ = false;
    released_ = false;
  }
  // Waits here when `step` is armed: once, until Release().
  void At(Step step) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (armed_ != step || holding_) return;
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kHeldAtMost, [this] { return released_; });
  }
  bool WaitUntilHolding() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kStuck, [this] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Step> armed_;
  bool holding_ = false;
  bool released_ = false;
};

Hold gHold;

class HeldDevice : public usb::Device {
 public:
  ~HeldDevice() override { gHold.At(Step::kClose); }
  bool ControlSend(uint32_t, const uint8_t*, uint32_t) override { return true; }
  bool ControlReceive(uint32_t, uint8_t*, uint32_t, uint32_t& received) override {
    received = 0;
    return true;
  }
};

// Names "held:..."; lists none.
class HeldBackend : public usb::Backend {
 public:
  bool Claims(std::string_view name) const override { return name.starts_with("held:"); }
  std::vector<std::string> Enumerate() override {
    gHold.At(Step::kEnumerate);
    return {};
  }
  std::unique_ptr<usb::Device> Open(std::string_view, const usb::Timeouts&, usb::OpenFailure&) override {
    gHold.At(Step::kOpen);
    return std::make_unique<HeldDevice>();
  }
};

void RegisterHeldBackend() {
  static std::once_flag once;
  std::call_once(once, [] { usb::Registry::Instance().AddBackend(std::make_unique<HeldBackend>()); });
}

// Another thread's whole session on a simulated recorder: a listing, an open,
// one exchange, a close.
std::string SessionOnAnotherRecorder() {
  HaluUsbEnumerateDevices();
  DeviceHandle handle = 0;
  if (HaluUsbOpen("sim:", &handle) != 1) return "open failed";
  const Bytes frame = B("00 18 08 80 00 01 00");
  uint8_t answer[64];
  uint32_t received = 0;
  std::string result = "exchange failed";
  if (HaluUsbControlSend(handle, DERVO_REQUEST_AVC_COMMAND, frame.data(), static_cast<uint32_t>(frame.size())) == 1 &&
      HaluUsbControlRecive(handle, DERVO_REQUEST_STATUS, answer, DERVO_STATUS_RECORD_SIZE, &received) == 1 &&
      HaluUsbControlRecive(handle, DERVO_REQUEST_AVC_RESPONSE, answer, sizeof answer, &received) == 1) {
    result = ToHex(answer, received);
  }
  if (HaluUsbClose(handle) != 1) result += ", close failed";
  return result;
}

TEST(Registry, AStepThatWaitsOnItsDeviceHoldsUpNoOtherThread) {
  SetEnvironment("DERVO_SIM", nullptr);
  SetEnvironment("DERVO_USB_IDS", nullptr);
  SetEnvironment("DERVO_USB_TRACE", nullptr);
  RegisterHeldBackend();
  struct Case {
    const char* what;
    Step step;
  };
  for (const Case& c :
       {Case{"enumeration", Step::kEnumerate}, Case{"open", Step::kOpen}, Case{"close", Step::kClose}}) {
    SCOPED_TRACE(c.what);
    gHold.Arm(c.step);
    std::thread held([] {
      HaluUsbEnumerateDevices();
      DeviceHandle handle = 0;
      if (HaluUsbOpen("held:1", &handle) == 1) HaluUsbClose(handle);
    });
    ASSERT_TRUE(gHold.WaitUntilHolding()) << "the held step never ran";
    auto other = std::async(std::launch::async, SessionOnAnotherRecorder);
    const bool finished = other.wait_for(kStuck) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the other session waited for the held " << c.what;
    gHold.Release();
    held.join();
    EXPECT_EQ(other.get(), "09 18 08 80 00 01 00");
  }
}

// A device that writes within the buffer but counts `extra` bytes more than
// it was offered, as a faulty backend might.
class OvercountingDevice : public usb::Device {
 public:
  explicit OvercountingDevice(uint32_t extra) : extra_(extra) {}
  bool ControlSend(uint32_t, const uint8_t*, uint32_t) override { return true; }
  bool ControlReceive(uint32_t, uint8_t* buffer, uint32_t length, uint32_t& received) override {
    std::fill(buffer, buffer + length, uint8_t{0x09});
    received = length + extra_;
    return true;
  }

 private:
  uint32_t extra_;
};

// Names "overcount:N", whose devices count N bytes too many; lists none.
class OvercountingBackend : public usb::Backend {
 public:
  bool Claims(std::string_view name) const override { return name.starts_with("overcount:"); }
  std::vector<std::string> Enumerate() override { return {}; }
  std::unique_ptr<usb::Device> Open(std::string_view name, const usb::Timeouts&, usb::OpenFailure&) override {
    return std::make_unique<OvercountingDevice>(static_cast<uint32_t>(std::stoul(std::string(name.substr(10)))));
  }
};

// The registry holds the count to the buffer by itself, for any host of the
// transport: a receive counted past what was asked for fails and reports no count.
TEST(Registry, AReceiveCountedPastItsBufferFails) {
  static std::once_flag once;
  std::call_once(once, [] { usb::Registry::Instance().AddBackend(std::make_unique<OvercountingBackend>()); });
  for (const uint32_t extra : {0u, 1u, 1000u}) {
    SCOPED_TRACE(extra);
    DeviceHandle handle = 0;
    ASSERT_EQ(HaluUsbOpen(("overcount:" + std::to_string(extra)).c_str(), &handle), 1u);
    uint8_t answer[16] = {};
    uint32_t received = 0xABCD;
    const uint32_t result = HaluUsbControlRecive(handle, DERVO_REQUEST_AVC_RESPONSE, answer, sizeof answer, &received);
    if (extra == 0) {
      EXPECT_EQ(result, 1u);
      EXPECT_EQ(received, sizeof answer);
    } else {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(received, 0xABCDu) << "a failed receive reports no count";
    }
    EXPECT_EQ(HaluUsbClose(handle), 1u);
  }
}

}  // namespace
}  // namespace dervo::sim::test
