// SPDX-License-Identifier: MIT
// The shipped libDervoAPI through the shipped libDervoUSB, libusb and usbfs,
// against a recorder on a virtual USB device: what a host application on a
// desk with a real recorder goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "DervoAPI.h"
#include "hex.h"
#include "test_responder.h"
#include "usb_testbed.h"

namespace dervo::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Drives the exports against a scripted recorder behind a virtual USB device and checks results,
// last errors and the control transfers the device saw. A send puts the command on the bus, and a
// receive polls the status record until an answer is announced and then fetches it. The fixture
// sets the time-outs before any device is opened, because a device keeps the values it was opened
// with. Handles opened through the fixture are remembered, so that they are closed while the
// virtual device still exists.
const uint8_t kCommand[] = {0x01, 0x18, 0x06, 0x02, 0x10, 0x10, 0x01, 0x30};
// The same eight bytes as kCommand, in the text form the responder matches on. If the two differ,
// the recorder no longer knows the command the tests send.
const char* kCommandHex = "01 18 06 02 10 10 01 30";
// Ten bytes long, which is the 0A in the status records and in the length of the response reads
// below.
const char* kAnswerHex = "0C 18 06 02 10 10 01 30 00 02";

// The cast drops fractions, so 199.9 ms counts as 199 and a lower bound cannot be met by rounding
// up.
milliseconds Since(Clock::time_point start) { return std::chrono::duration_cast<milliseconds>(Clock::now() - start); }

class UsbEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short time-outs, taken by each device at its open.
    const uint32_t timeouts[4] = {1000, 1000, 1000, 1000};
    HaluUsbSetTimeOut(timeouts);
    recorder.OnCommand(kCommandHex, kAnswerHex);
  }
  void TearDown() override {
    // Every handle closes before the testbed goes.
    for (DeviceHandle handle : open_) DervoClose(handle);
    // Looks for calls the virtual device did not expect, in each test of this fixture.
    EXPECT_TRUE(usb.device().UnexpectedCalls().empty());
  }

  // Goes through the exports as a host would: enumerate first, then ask for each index below the
  // count. A count of zero or less gives an empty list.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    const int32_t count = DervoEnumerateDevice();
    for (int32_t i = 0; i < count; ++i) {
      char name[DERVO_DEVICE_NAME_MAX] = {};
      EXPECT_EQ(DervoGetDeviceName(static_cast<uint32_t>(i), name), 1u);
      names.push_back(name);
    }
    return names;
  }

  DeviceHandle Open() {
    DeviceHandle handle = 0;
    // EXPECT and not ASSERT, as a function that returns a value cannot use the fatal checks. A
    // caller may therefore get 0 back, and a zero handle is not remembered.
    EXPECT_EQ(DervoOpen(usb.Name().c_str(), &handle), 1u);
    EXPECT_NE(handle, 0u);
    if (handle != 0) open_.push_back(handle);
    return handle;
  }

  uint32_t Close(DeviceHandle handle) {
    // Forgotten before it is closed, so that TearDown does not close the same handle twice.
    open_.erase(std::remove(open_.begin(), open_.end(), handle), open_.end());
    return DervoClose(handle);
  }

  // The setup packets the device saw, with the data of each transfer.
  std::vector<std::string> Wire() {
    std::vector<std::string> wire;
    for (const ControlTransfer& transfer : usb.device().Transfers()) {
      wire.push_back(transfer.setup + " | " + transfer.data + (transfer.stalled ? " (stalled)" : ""));
    }
    return wire;
  }

  // Declared before `usb`, which is built on it and so has to be destroyed first.
  TestResponder recorder;
  VirtualRecorder usb{recorder};

 private:
  std::vector<DeviceHandle> open_;
};

TEST_F(UsbEndToEnd, EnumerateOpenExchangeAndClose) {
  TestResponder mouse;
  // A second device on the same bus with other IDs, so the listing has something to leave out.
  usb.testbed().AddDevice(1, 6, 0x046d, 0xc52b, mouse);
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "usb:1:5"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "usb:1:6"), 0) << "a device DERVO_USB_IDS does not list";

  // One interim answer comes before the final one, and a latency of 1 makes one status read come
  // back empty before each of them.
  recorder.OnCommand(kCommandHex, kAnswerHex, /*interim=*/1).SetLatency(1);
  const DeviceHandle handle = Open();
  EXPECT_TRUE(usb.device().InterfaceClaimed());
  ASSERT_EQ(DervoUsbAvcSend(handle, kCommand, sizeof kCommand), 1u);
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  ASSERT_EQ(DervoUsbAvcRecv(handle, answer, sizeof answer, &received), 1u);
  // The interim answer, whose first byte is 0F, is taken off the device but not handed to the
  // host; only the final 0C answer is.
  EXPECT_EQ(Hex(answer, received), kAnswerHex);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE);
  // Each setup packet is direction and type (41 out, C1 in), request, value, index and length, low
  // byte first. The command's 08 00 is 8 bytes, and the response reads ask for 0A 00, the 10 bytes
  // the status record just announced.
  EXPECT_EQ(Wire(), (std::vector<std::string>{
                        "C1 01 00 00 00 00 04 00 | 00 00 00 00",  // nothing stale to drain
                        "41 80 00 00 00 00 08 00 | 01 18 06 02 10 10 01 30",
                        "C1 01 00 00 00 00 04 00 | 00 00 00 00",  // not ready yet
                        "C1 01 00 00 00 00 04 00 | 01 81 0A 00",
                        "C1 81 00 00 00 00 0A 00 | 0F 18 06 02 10 10 01 30 00 02",  // INTERIM
                        "C1 01 00 00 00 00 04 00 | 00 00 00 00",
                        "C1 01 00 00 00 00 04 00 | 01 81 0A 00",
                        "C1 81 00 00 00 00 0A 00 | 0C 18 06 02 10 10 01 30 00 02",
                    }));
  EXPECT_EQ(Close(handle), 1u);
  EXPECT_FALSE(usb.device().InterfaceClaimed());
}

TEST_F(UsbEndToEnd, RealRecordersAreListedBeforeSimulatedOnes) {
  ::setenv("DERVO_SIM", "sim:", 1);
  // A non-fatal check, so the variable is unset afterwards even when the lists differ; left set,
  // it would add a simulated recorder to later tests in this process.
  EXPECT_EQ(Names(), (std::vector<std::string>{"usb:1:5", "sim:"}));
  ::unsetenv("DERVO_SIM");
}

TEST_F(UsbEndToEnd, VcomAndTheEmptyCheck) {
  const DeviceHandle handle = Open();
  const uint8_t vcom[] = {0x12, 0x34, 0x56};
  uint8_t buffer[64] = {};
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbVcomSend(handle, vcom, 3), 1u);
  // The device hands back what was sent. The read asks for 64 bytes, 40 00 on the wire, and
  // reports the 3 that came.
  EXPECT_EQ(DervoUsbControlRecv(handle, DERVO_REQUEST_VCOM, buffer, 64, &received), 1u);
  EXPECT_EQ(Hex(buffer, received), "12 34 56");
  // Starts at a non-zero value, so the 0 below must have been written by the call.
  uint8_t value = 0xAA;
  EXPECT_EQ(DervoCtrlRecvEmpty(handle, &value), 1u);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Wire(), (std::vector<std::string>{
                        "41 FF 00 00 00 00 03 00 | 12 34 56",
                        "C1 FF 00 00 00 00 40 00 | 12 34 56",
                        "C1 01 00 00 00 00 04 00 | 00 00 00 00",
                    }));
}

TEST_F(UsbEndToEnd, VcomRunsWhileALockedExchangeWaitsOnTheRecorder) {
  const DeviceHandle handle = Open();
  // Holds the status read that a send makes before its command goes out, which keeps the sender
  // inside the export.
  usb.device().SetFault(0x01, UsbFault::kNoAnswer);
  // Needs a thread of its own, since the call does not return while its status read is held. The
  // Vcom calls must be done before that read reaches its 1000 ms time-out.
  auto send = std::async(std::launch::async, [&] { return DervoUsbAvcSend(handle, kCommand, sizeof kCommand); });
  while (usb.device().HeldTransfers() == 0) std::this_thread::sleep_for(milliseconds(1));
  // The sender holds ApiLock and the busy gate, and its status read is on the wire.
  const uint8_t vcom[] = {0x01, 0x02};
  uint8_t buffer[8] = {};
  uint32_t received = 0;
  EXPECT_EQ(DervoUsbVcomSend(handle, vcom, 2), 1u);
  EXPECT_EQ(DervoUsbVcomRecv(handle, buffer, 8, &received), 1u);
  EXPECT_EQ(Hex(buffer, received), "01 02");
  // Cleared before the release, so that the status reads which follow are answered and not held
  // again.
  usb.device().SetFault(0x01, UsbFault::kNone);
  usb.device().Release();
  EXPECT_EQ(send.get(), 1u);
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  ASSERT_EQ(DervoUsbAvcRecv(handle, answer, sizeof answer, &received), 1u);
  EXPECT_EQ(Hex(answer, received), kAnswerHex);
}

TEST_F(UsbEndToEnd, AStalledOrShortStatusRecordFailsTheSendAsATransferFailure) {
  const DeviceHandle handle = Open();
  for (UsbFault fault : {UsbFault::kStall, UsbFault::kShort}) {
    // Request 0x01 is the status read. A stall gives no record and a short read an incomplete one;
    // both end the send with the same error.
    usb.device().SetFault(0x01, fault);
    EXPECT_EQ(DervoUsbAvcSend(handle, kCommand, sizeof kCommand), 0u);
    EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  }
  usb.device().SetFault(0x01, UsbFault::kNone);
  EXPECT_EQ(DervoUsbAvcSend(handle, kCommand, sizeof kCommand), 1u) << "the gate was given back";
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  // Fetches the answer of the successful send, so the exchange is completed before the handle is
  // closed.
  EXPECT_EQ(DervoUsbAvcRecv(handle, answer, sizeof answer, &received), 1u);
}

TEST_F(UsbEndToEnd, ARecorderThatStopsAnsweringFailsAfterTheStatusTimeOut) {
  // The third value belongs to the status read. The others are 5000, so a wait on the wrong one
  // would break the 3000 ms limit below. They are set before Open because a device already open
  // would keep its 1000.
  const uint32_t timeouts[4] = {5000, 5000, 200, 5000};
  HaluUsbSetTimeOut(timeouts);
  const DeviceHandle handle = Open();
  usb.device().SetFault(0x01, UsbFault::kNoAnswer);
  const auto start = Clock::now();
  EXPECT_EQ(DervoUsbAvcSend(handle, kCommand, sizeof kCommand), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  EXPECT_GE(Since(start), milliseconds(200));
  EXPECT_LT(Since(start), milliseconds(3000));
}

TEST_F(UsbEndToEnd, AnUnpluggedRecorderFailsTransfersAndStillCloses) {
  const DeviceHandle handle = Open();
  usb.device().Unplug();
  const auto start = Clock::now();
  EXPECT_EQ(DervoUsbAvcSend(handle, kCommand, sizeof kCommand), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_USB_TRANSFER);
  const uint8_t vcom[] = {0x01};
  EXPECT_EQ(DervoUsbVcomSend(handle, vcom, 1), 0u);
  // The limit lies below the 1000 ms time-out, so even one transfer that waited it out would fail
  // this check.
  EXPECT_LT(Since(start), milliseconds(900)) << "no transfer waited for its time-out";
  EXPECT_EQ(Close(handle), 1u);
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "usb:1:5"), 0);
}

TEST_F(UsbEndToEnd, ADeviceNodeTheUserMayNotOpenFailsTheOpen) {
  usb.device().DenyAccess();
  // Opened directly and not through the fixture's Open, which expects success. `opened` starts at
  // 1, so a callback that never ran would be noticed.
  DeviceHandle handle = 0;
  uint32_t opened = 1;
  uint32_t error = 0;
  RunWithoutFileOverride([&] {
    opened = DervoOpen(usb.Name().c_str(), &handle);
    // Read right after the open and inside the same callback, before any other export can change
    // it.
    error = DervoGetLastError();
  });
  EXPECT_EQ(opened, 0u);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(error, DERVO_ERROR_NONE) << "the transport's own failure carries no code";
}

}  // namespace
}  // namespace dervo::test
