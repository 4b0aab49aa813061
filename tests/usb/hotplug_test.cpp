// SPDX-License-Identifier: MIT
// Real recorders that come and go on virtual USB devices: the transport's wait
// for the next change of the recorder list, through libusb's hotplug events
// and through the polling that stands in where a system has none
// (DERVO_USB_HOTPLUG=poll forces it). Each test runs in a process of its own,
// as the transport follows the list from its first wait on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "DervoUSB.h"
#include "test_responder.h"
#include "tests/support/recorder_changes.h"
#include "usb_testbed.h"

namespace dervo::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The transport's way of following the list, as its trace says it, and a
// recorder plugged in and unplugged while it does.
void FollowsAPlugAndAnUnplug(const char* hotplugSetting, const std::string& how) {
  const std::string trace = "/tmp/dervo-hotplug-trace-" + std::to_string(getpid());
  std::remove(trace.c_str());
  setenv("DERVO_USB_TRACE", trace.c_str(), 1);
  setenv("DERVO_USB_IDS", "0d7e:0a01", 1);
  unsetenv("DERVO_SIM");
  if (hotplugSetting != nullptr) {
    setenv("DERVO_USB_HOTPLUG", hotplugSetting, 1);
  } else {
    unsetenv("DERVO_USB_HOTPLUG");
  }
  // Never destroyed: the transport's thread looks at the bus until the process ends.
  static auto* recorder = new TestResponder();
  static auto* testbed = new UsbTestbed();
  testbed->AddDevice(1, 5, VirtualRecorder::kVendor, VirtualRecorder::kProduct, *recorder);

  uint32_t sequence = 0;
  ASSERT_EQ(WaitForChange(sequence, 0).kind, DERVO_USB_CHANGE_MISSED);
  EXPECT_EQ(HaluUsbEnumerateDevices(), 1);
  VirtualUsbDevice& arrived = testbed->AddDevice(1, 6, VirtualRecorder::kVendor, VirtualRecorder::kProduct, *recorder);
  Change change = WaitForChange(sequence);
  EXPECT_EQ(change.kind, DERVO_USB_CHANGE_ARRIVED);
  EXPECT_EQ(change.name, "usb:1:6");
  DeviceHandle handle = 0;
  ASSERT_EQ(HaluUsbOpen("usb:1:6", &handle), 1u);
  EXPECT_EQ(HaluUsbClose(handle), 1u);

  arrived.Unplug();
  change = WaitForChange(sequence);
  EXPECT_EQ(change.kind, DERVO_USB_CHANGE_LEFT);
  EXPECT_EQ(change.name, "usb:1:6");
  EXPECT_EQ(HaluUsbEnumerateDevices(), 1);

  unsetenv("DERVO_USB_TRACE");
  const std::string traced = ReadAll(trace);
  std::remove(trace.c_str());
  EXPECT_NE(traced.find("dervo-usb following the recorder list: listed every 1000 ms" + how + "\n"), std::string::npos)
      << traced;
}

TEST(UsbHotplug, WithLibusbsHotplugEventsAPlugAndAnUnplugAreReported) {
  FollowsAPlugAndAnUnplug(nullptr, ", and at once on hotplug news");
}

TEST(UsbHotplug, ByPollingAloneAPlugAndAnUnplugAreReported) { FollowsAPlugAndAnUnplug("poll", ""); }

}  // namespace
}  // namespace dervo::test
