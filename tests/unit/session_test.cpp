// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>

#include "DervoAPI.h"
#include "test_util.h"

namespace dervo::test {
namespace {

using Session = PipeTest;

// Only the first call is timed. steady_clock keeps clock adjustments out of the measurement, and
// there is no upper bound because a busy machine may take longer. Zero devices is an ordinary
// count.
TEST_F(Session, EnumerateWaitsAHundredMillisecondsThenCounts) {
  pipe.Enumerate(0).Enumerate(3);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DervoEnumerateDevice(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(DervoEnumerateDevice(), 3);
}

TEST_F(Session, GetDeviceName) {
  pipe.GetDeviceName(0, "sim:demo.json").GetDeviceName(5, "", 0);
  // The call is given no length, so the buffer has the full DERVO_DEVICE_NAME_MAX.
  char name[DERVO_DEVICE_NAME_MAX] = {};
  EXPECT_EQ(DervoGetDeviceName(0, name), 1u);
  EXPECT_STREQ(name, "sim:demo.json");
  EXPECT_EQ(DervoGetDeviceName(5, name), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << "the transport's failure carries no code";
}

TEST_F(Session, NullArgumentsOfNameAndOpen) {
  DeviceHandle handle = 0;
  EXPECT_EQ(DervoGetDeviceName(0, nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NULL_ARGUMENT);
  // A null buffer is reported as such whatever the index, before the transport is asked about it.
  EXPECT_EQ(DervoGetDeviceName(77, nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(DervoOpen(nullptr, &handle), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(DervoOpen("sim:", nullptr), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NULL_ARGUMENT);
  EXPECT_TRUE(pipe.Calls().empty());
}

TEST_F(Session, OpenAndClose) {
  // The second open is scripted to fail, and like a failed name lookup it leaves no code.
  pipe.Open("sim:", 0x42).Close(0x42).Open("usb:1:9", 0, 0);
  DeviceHandle handle = 0;
  EXPECT_EQ(DervoOpen("sim:", &handle), 1u);
  EXPECT_EQ(handle, 0x42u);
  EXPECT_EQ(DervoClose(handle), 1u);
  EXPECT_EQ(DervoOpen("usb:1:9", &handle), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
}

TEST_F(Session, RefusedCloseIsRetriable) {
  pipe.Close(0, 0);
  EXPECT_EQ(DervoClose(0), 0u) << "the handle is not checked first";
  // Unlike a failed open, a refused close sets its own code, which DervoIsRetriable accepts as
  // worth another try.
  const uint32_t code = DervoGetLastError();
  EXPECT_EQ(code, DERVO_ERROR_CLOSE_FAILED);
  EXPECT_EQ(DervoIsRetriable(code), 1u);
}

}  // namespace
}  // namespace dervo::test
