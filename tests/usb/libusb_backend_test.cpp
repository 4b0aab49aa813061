// SPDX-License-Identifier: MIT
// The libusb backend through the real libusb code path, against virtual USB
// devices: enumeration, open and close, the control requests byte for byte,
// and every way a recorder or the system can fail a transfer or an open.
#include "usb/libusb/libusb_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "hex.h"
#include "test_responder.h"
#include "usb/registry.h"
#include "usb_testbed.h"

namespace dervo::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Runs the libusb backend against virtual devices on a testbed and checks names, claims, control
// transfers and failure texts. Tests plug devices in through the fixture, open them by name with
// four time-outs, and then set faults on single requests to see how a transfer ends. The list of
// accepted IDs comes from an environment variable that the fixture sets and a test may change on
// the way. An opened device releases its interface when its pointer is reset, and it must be gone
// before the backend and the testbed are.
constexpr uint16_t kVendor = VirtualRecorder::kVendor;
constexpr uint16_t kProduct = VirtualRecorder::kProduct;
// The same IDs as kVendor and kProduct in the list's text form; if they drift apart, the devices
// Add makes by default are no longer listed.
constexpr char kIds[] = "0d7e:0a01";
// One time-out per kind of request, in milliseconds: command 0x80, response 0x81, status 0x01, and
// Vcom 0xFF in both directions.
constexpr usb::Timeouts kTimeouts = {1000, 1000, 1000, 1000};
// Long enough that a failure which waits for one of them is told apart from
// one that comes at once.
constexpr usb::Timeouts kLongTimeouts = {10000, 10000, 10000, 10000};

// Whole milliseconds, rounded down, on a clock that is not moved when the system time is set.
milliseconds Since(Clock::time_point start) { return std::chrono::duration_cast<milliseconds>(Clock::now() - start); }

class LibusbBackendTest : public ::testing::Test {
 protected:
  // The backend looks at the variable on each call and not just once, so a test can change the
  // list between two calls.
  void SetUp() override { setenv("DERVO_USB_IDS", kIds, 1); }
  void TearDown() override {
    unsetenv("DERVO_USB_IDS");
    // Covers the devices that came through Add; one plugged straight into the testbed would miss
    // this check.
    for (VirtualUsbDevice* device : devices_) EXPECT_TRUE(device->UnexpectedCalls().empty());
  }

  VirtualUsbDevice& Add(uint8_t bus, uint8_t address, uint16_t vendor = kVendor, uint16_t product = kProduct) {
    // All devices of a test share the one responder, so a command scripted on it is known to each
    // of them.
    devices_.push_back(&testbed.AddDevice(bus, address, vendor, product, recorder));
    return *devices_.back();
  }

  std::unique_ptr<usb::Device> Open(const VirtualUsbDevice& device, const usb::Timeouts& timeouts = kTimeouts) {
    usb::OpenFailure failure;
    auto opened = backend.Open(device.Name(), timeouts, failure);
    EXPECT_NE(opened, nullptr) << failure.why;
    // A successful open has to leave the reason empty. The check on the pointer does not end the
    // test, so null is returned if the open failed.
    EXPECT_EQ(failure.why, "");
    return opened;
  }

  // Why the open fails; `inUse` says whether the recorder is held elsewhere.
  std::string OpenFailure(const std::string& name, bool* inUse = nullptr) {
    // The type needs its namespace here, because inside the class the plain name means this
    // method.
    usb::OpenFailure failure;
    EXPECT_EQ(backend.Open(name, kTimeouts, failure), nullptr);
    if (inUse != nullptr) *inUse = failure.inUse;
    return failure.why;
  }

  // Destroyed in the order libusb needs: the backend, then the testbed.
  TestResponder recorder;
  UsbTestbed testbed;
  // Holds the libusb side of a test. Devices returned by Open are locals of the test body, so they
  // are already closed when this goes.
  usb::LibusbBackend backend;

 private:
  // Not owned; the testbed holds the devices, and these pointers serve the check in TearDown.
  std::vector<VirtualUsbDevice*> devices_;
};

TEST_F(LibusbBackendTest, EnumeratesTheListedIdsOnlyInBusAndAddressOrder) {
  // Plugged in out of order on purpose. The order expected is by number: as text, "usb:1:12" would
  // come before "usb:1:5".
  Add(2, 3);
  Add(1, 12, kVendor, 0x0a02);
  Add(1, 6, 0x046d, 0xc52b);  // a mouse
  Add(1, 5);
  // A space after the comma and capital hex digits are both accepted.
  setenv("DERVO_USB_IDS", "0d7e:0a01, 0D7E:0A02", 1);
  const std::vector<std::string> expected = {"usb:1:5", "usb:1:12", "usb:2:3"};
  EXPECT_EQ(backend.Enumerate(), expected);
  EXPECT_EQ(backend.Enumerate(), expected) << "names are stable from one enumeration to the next";
  setenv("DERVO_USB_IDS", kIds, 1);
  EXPECT_EQ(backend.Enumerate(), (std::vector<std::string>{"usb:1:5", "usb:2:3"}));
  unsetenv("DERVO_USB_IDS");
  EXPECT_TRUE(backend.Enumerate().empty()) << "no IDs are built in";
}

TEST_F(LibusbBackendTest, ClaimsNamesOfTheUsbForm) {
  // No device is plugged in here, so the decision rests on the form of the name alone.
  EXPECT_TRUE(backend.Claims("usb:1:5"));
  EXPECT_FALSE(backend.Claims("sim:"));
}

TEST_F(LibusbBackendTest, OpenClaimsInterfaceZeroAndCloseReleasesIt) {
  VirtualUsbDevice& device = Add(1, 5);
  auto opened = Open(device);
  EXPECT_TRUE(device.InterfaceClaimed());
  // Destroying the device object is what closes it; there is no separate close call.
  opened.reset();
  EXPECT_FALSE(device.InterfaceClaimed());
}

TEST_F(LibusbBackendTest, KernelDriverIsDetachedForTheSessionAndReattachedOnClose) {
  VirtualUsbDevice& device = Add(1, 5);
  // With a driver bound, the interface cannot be claimed until the driver is detached. It has to
  // be given back on close, or the system would be left without it.
  device.BindKernelDriver("usb-storage");
  auto opened = Open(device);
  EXPECT_EQ(device.KernelDriver(), "");
  EXPECT_TRUE(device.InterfaceClaimed());
  opened.reset();
  EXPECT_EQ(device.KernelDriver(), "usb-storage");
  EXPECT_FALSE(device.InterfaceClaimed());
}

TEST_F(LibusbBackendTest, ControlRequestsAreVendorRequestsToInterfaceZero) {
  VirtualUsbDevice& device = Add(1, 5);
  recorder.OnCommand("01 18 06 02", "0C 18 06 02 10");
  auto opened = Open(device);
  const uint8_t frame[] = {0x01, 0x18, 0x06, 0x02};
  const uint8_t vcom[] = {0xA5, 0x5A, 0x00};
  uint8_t buffer[64] = {};
  // Starts at a value no read here returns, so a count that was not written shows up.
  uint32_t received = 99;
  ASSERT_TRUE(opened->ControlSend(DERVO_REQUEST_AVC_COMMAND, frame, 4));
  ASSERT_TRUE(opened->ControlReceive(DERVO_REQUEST_STATUS, buffer, DERVO_STATUS_RECORD_SIZE, received));
  // The 05 is the length of the waiting answer, and the response read that follows asks for
  // exactly 5 bytes.
  EXPECT_EQ(Hex(buffer, received), "01 81 05 00");
  ASSERT_TRUE(opened->ControlReceive(DERVO_REQUEST_AVC_RESPONSE, buffer, 5, received));
  EXPECT_EQ(Hex(buffer, received), "0C 18 06 02 10");
  ASSERT_TRUE(opened->ControlSend(DERVO_REQUEST_VCOM, vcom, 3));
  ASSERT_TRUE(opened->ControlReceive(DERVO_REQUEST_VCOM, buffer, 64, received));
  EXPECT_EQ(received, 3u) << "a Vcom read reports what came, exactly";
  EXPECT_EQ(Hex(buffer, received), "A5 5A 00");
  // The bytes were taken by the read before. An empty Vcom read is still a success, with a count
  // of 0.
  ASSERT_TRUE(opened->ControlReceive(DERVO_REQUEST_VCOM, buffer, 64, received));
  EXPECT_EQ(received, 0u);

  std::vector<std::string> wire;
  for (const ControlTransfer& transfer : device.Transfers()) wire.push_back(transfer.setup + " | " + transfer.data);
  // In each setup packet the value and index are zero, the index being interface 0, and the last
  // two bytes are the length with the low byte first: 40 00 is the 64 asked for, even where 3 or
  // no bytes came.
  EXPECT_EQ(wire, (std::vector<std::string>{
                      "41 80 00 00 00 00 04 00 | 01 18 06 02",
                      "C1 01 00 00 00 00 04 00 | 01 81 05 00",
                      "C1 81 00 00 00 00 05 00 | 0C 18 06 02 10",
                      "41 FF 00 00 00 00 03 00 | A5 5A 00",
                      "C1 FF 00 00 00 00 40 00 | A5 5A 00",
                      "C1 FF 00 00 00 00 40 00 | ",
                  }));
}

TEST_F(LibusbBackendTest, RequestsOutsideTheProtocolAreRefusedWithoutATransfer) {
  VirtualUsbDevice& device = Add(1, 5);
  auto opened = Open(device);
  uint8_t buffer[4] = {};
  uint32_t received = 0;
  // Each request has a fixed direction: responses and status records are only read, commands are
  // only sent, and 0x02 is no request at all.
  EXPECT_FALSE(opened->ControlSend(DERVO_REQUEST_AVC_RESPONSE, buffer, 4));
  EXPECT_FALSE(opened->ControlSend(DERVO_REQUEST_STATUS, buffer, DERVO_STATUS_RECORD_SIZE));
  EXPECT_FALSE(opened->ControlSend(0x02, buffer, 4));
  EXPECT_FALSE(opened->ControlReceive(DERVO_REQUEST_AVC_COMMAND, buffer, 4, received));
  // Cut to 8 bits, 0x181 would turn into the valid 0x81, so the check has to look at the full
  // value before it is narrowed for the setup packet.
  EXPECT_FALSE(opened->ControlReceive(0x100 | DERVO_REQUEST_AVC_RESPONSE, buffer, 4, received));
  EXPECT_TRUE(device.Transfers().empty());
}

TEST_F(LibusbBackendTest, AStallFailsTheTransferAndTheNextOneGoesThrough) {
  VirtualUsbDevice& device = Add(1, 5);
  auto opened = Open(device);
  uint8_t buffer[8] = {};
  uint32_t received = 77;
  device.SetFault(0x01, UsbFault::kStall);
  EXPECT_FALSE(opened->ControlReceive(DERVO_REQUEST_STATUS, buffer, DERVO_STATUS_RECORD_SIZE, received));
  EXPECT_EQ(received, 77u) << "no count is written for a failed transfer";
  // No fault is set on this request. The recorder itself stalls, because no command was sent and
  // no answer waits.
  EXPECT_FALSE(opened->ControlReceive(DERVO_REQUEST_AVC_RESPONSE, buffer, 8, received))
      << "the recorder stalls a read with nothing waiting";
  device.SetFault(0x01, UsbFault::kNone);
  // The same open device is used again: a stall costs one transfer, not the session.
  EXPECT_TRUE(opened->ControlReceive(DERVO_REQUEST_STATUS, buffer, DERVO_STATUS_RECORD_SIZE, received));
  EXPECT_EQ(Hex(buffer, 4), "00 00 00 00");
}

// Each request waits for its own one of the four time-outs, and no longer.
TEST_F(LibusbBackendTest, ADeviceThatNeverAnswersFailsAfterTheTimeOutOfThatRequest) {
  VirtualUsbDevice& device = Add(1, 5);
  struct Case {
    uint8_t request;
    bool in;
    size_t slot;
  };
  // Vcom appears twice because both of its directions share the last slot.
  for (const Case c :
       {Case{0x80, false, 0}, Case{0x81, true, 1}, Case{0x01, true, 2}, Case{0xFF, true, 3}, Case{0xFF, false, 3}}) {
    SCOPED_TRACE(testing::Message() << "request " << std::hex << int{c.request} << (c.in ? " in" : " out"));
    usb::Timeouts timeouts = kLongTimeouts;
    // Just the slot under test is short. A request that waited on another one would take 10000 ms
    // and break the 3000 ms limit.
    timeouts[c.slot] = 150;
    // Opened anew in each round, as the time-outs are handed over at the open; the device of the
    // round before is closed by then.
    auto opened = Open(device, timeouts);
    device.SetFault(c.request, UsbFault::kNoAnswer);
    uint8_t buffer[4] = {1, 2, 3, 4};
    uint32_t received = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(c.in ? opened->ControlReceive(c.request, buffer, 4, received)
                      : opened->ControlSend(c.request, buffer, 4));
    EXPECT_GE(Since(start), milliseconds(150));
    EXPECT_LT(Since(start), milliseconds(3000));
    // A transfer left with the device could still write into the local buffer after the call has
    // returned.
    EXPECT_EQ(device.HeldTransfers(), 0u) << "the transfer was taken back";
    device.SetFault(c.request, UsbFault::kNone);
  }
}

TEST_F(LibusbBackendTest, ATimeOutOfZeroIsNotTakenAsNoLimit) {
  VirtualUsbDevice& device = Add(1, 5);
  // To libusb a time-out of 0 means no limit, so the backend puts its own value in place of a
  // zero. It is 150 here to keep the test short. Declared before `opened`, so it outlives the
  // device it opened.
  usb::LibusbBackend patient(/*zeroTimeoutMs=*/150);
  usb::OpenFailure failure;
  auto opened = patient.Open(device.Name(), {0, 0, 0, 0}, failure);
  ASSERT_NE(opened, nullptr) << failure.why;
  device.SetFault(0x01, UsbFault::kNoAnswer);
  uint8_t buffer[4];
  uint32_t received = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(opened->ControlReceive(DERVO_REQUEST_STATUS, buffer, DERVO_STATUS_RECORD_SIZE, received));
  EXPECT_GE(Since(start), milliseconds(150));
  EXPECT_LT(Since(start), milliseconds(3000));
}

TEST_F(LibusbBackendTest, AShortStatusRecordOrAnswerFailsAShortVcomReadDoesNot) {
  VirtualUsbDevice& device = Add(1, 5);
  recorder.OnCommand("01 18 06 02", "0C 18 06 02 10");
  auto opened = Open(device);
  uint8_t buffer[16] = {};
  uint32_t received = 0;
  // This fault drops the last byte. A status record has a fixed size and an answer has the size
  // announced for it, so for both a missing byte is a failure.
  device.SetFault(0x01, UsbFault::kShort);
  EXPECT_FALSE(opened->ControlReceive(DERVO_REQUEST_STATUS, buffer, DERVO_STATUS_RECORD_SIZE, received));
  device.SetFault(0x01, UsbFault::kNone);
  const uint8_t frame[] = {0x01, 0x18, 0x06, 0x02};
  ASSERT_TRUE(opened->ControlSend(DERVO_REQUEST_AVC_COMMAND, frame, 4));
  device.SetFault(0x81, UsbFault::kShort);
  EXPECT_FALSE(opened->ControlReceive(DERVO_REQUEST_AVC_RESPONSE, buffer, 5, received)) << "4 of the 5 bytes announced";
  device.SetFault(0xFF, UsbFault::kShort);
  ASSERT_TRUE(opened->ControlSend(DERVO_REQUEST_VCOM, frame, 4));
  ASSERT_TRUE(opened->ControlReceive(DERVO_REQUEST_VCOM, buffer, 16, received));
  // The four bytes sent come back as three. No length is announced for Vcom, so the short count is
  // simply reported.
  EXPECT_EQ(received, 3u);
}

TEST_F(LibusbBackendTest, AnUnpluggedDeviceFailsAtOnceAndClosesCleanly) {
  VirtualUsbDevice& device = Add(1, 5);
  // With 10-second time-outs, a failure within 3 seconds can only come from the unplugging.
  auto opened = Open(device, kLongTimeouts);
  device.SetFault(0x01, UsbFault::kNoAnswer);
  // The waiting thread has a buffer and a count of its own, so it shares neither with the
  // transfers made below.
  uint8_t pendingBuffer[4];
  uint32_t pendingCount = 0;
  auto pending = std::async(std::launch::async, [&] {
    return opened->ControlReceive(DERVO_REQUEST_STATUS, pendingBuffer, DERVO_STATUS_RECORD_SIZE, pendingCount);
  });
  while (device.HeldTransfers() == 0) std::this_thread::sleep_for(milliseconds(1));
  // Taken once the status read is known to be held by the device, so the time measured covers the
  // unplugging and what follows it.
  const auto start = Clock::now();
  device.Unplug();
  EXPECT_FALSE(pending.get()) << "the transfer under way ends with the device";
  uint8_t buffer[4] = {};
  uint32_t received = 0;
  EXPECT_FALSE(opened->ControlSend(DERVO_REQUEST_AVC_COMMAND, buffer, 4));
  EXPECT_FALSE(opened->ControlReceive(DERVO_REQUEST_STATUS, buffer, DERVO_STATUS_RECORD_SIZE, received));
  EXPECT_LT(Since(start), milliseconds(3000)) << "none of them waited for a time-out";
  EXPECT_TRUE(backend.Enumerate().empty());
  // Comes after pending.get(), when no other thread uses the device any more. Closing must also
  // work with the hardware gone.
  opened.reset();
  EXPECT_EQ(OpenFailure("usb:1:5"), "nothing is attached at usb:1:5 (any more); enumerate again to find the recorder");
}

TEST_F(LibusbBackendTest, PermissionDeniedIsAFailedOpenThatSaysHowToFixIt) {
  VirtualUsbDevice& device = Add(1, 5);
  device.DenyAccess();
  usb::OpenFailure failure;
  RunWithoutFileOverride([&] { EXPECT_EQ(backend.Open("usb:1:5", kTimeouts, failure), nullptr); });
  EXPECT_FALSE(failure.inUse);
  // Compared as a whole, so a change of wording has to be made here too. Bus and address are
  // padded to three digits in the device path, and the IDs in the rule are those of the refused
  // device.
  EXPECT_EQ(failure.why,
            "no permission to open usb:1:5 (/dev/bus/usb/001/005): give your user access with a udev rule: put the "
            "line SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0d7e\", ATTR{idProduct}==\"0a01\", TAG+=\"uaccess\" into "
            "/etc/udev/rules.d/70-dervo.rules (the template is packaging/udev/70-dervo.rules), run \"sudo udevadm "
            "control --reload-rules && sudo udevadm trigger\", then unplug the recorder and plug it in again");
  EXPECT_FALSE(device.InterfaceClaimed());
}

// The line the reason text gives is the template's, with the IDs filled in.
TEST(UdevRuleTemplate, IsWhatThePermissionTextTellsToInstall) {
  // DERVO_SOURCE_DIR is a string literal that the compiler joins with the path, so the test does
  // not depend on the directory it is run from.
  std::ifstream file(DERVO_SOURCE_DIR "/packaging/udev/70-dervo.rules");
  ASSERT_TRUE(file.is_open());
  std::vector<std::string> rules;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line[0] != '#') rules.push_back(line);
  }
  // Fatal, because the next line takes the first element. It also keeps the template at one rule,
  // which is all the permission text tells the user to install.
  ASSERT_EQ(rules.size(), 1u);
  std::string rule = rules[0];
  // If the placeholder is missing, find returns npos and replace throws std::out_of_range, which
  // ends the test as failed.
  rule.replace(rule.find("vvvv"), 4, "0d7e");
  rule.replace(rule.find("pppp"), 4, "0a01");
  EXPECT_EQ(rule, "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0d7e\", ATTR{idProduct}==\"0a01\", TAG+=\"uaccess\"");
}

TEST_F(LibusbBackendTest, OpenFailuresSayWhy) {
  VirtualUsbDevice& mouse = Add(1, 6, 0x046d, 0xc52b);
  VirtualUsbDevice& busy = Add(1, 7);
  busy.ClaimElsewhere();
  // Starts as true, so the first failure has to set it to false: an absent device is not a busy
  // one.
  bool inUse = true;
  EXPECT_EQ(OpenFailure("usb:1:9", &inUse),
            "nothing is attached at usb:1:9 (any more); enumerate again to find the recorder");
  EXPECT_FALSE(inUse);
  // A device that is attached but not listed is turned down by its IDs, and the next check shows
  // that its interface was not touched.
  EXPECT_EQ(OpenFailure("usb:1:6"), "usb:1:6 is a 046d:c52b device, which DERVO_USB_IDS (\"0d7e:0a01\") does not list");
  EXPECT_FALSE(mouse.InterfaceClaimed());
  EXPECT_EQ(OpenFailure("usb:1:7", &inUse),
            "usb:1:7 is in use by another program (its interface 0 is claimed); close that program and try again");
  EXPECT_TRUE(inUse);  // may come free: a caller may try again
  EXPECT_EQ(OpenFailure("usb:one"), "\"usb:one\" is not a USB recorder name (usb:BUS:ADDR, both decimal)");
  // The largest bus number is 255, so 256 is refused while the name is read, before a device is
  // looked for.
  EXPECT_EQ(OpenFailure("usb:256:1"), "\"usb:256:1\" has bus 256, out of range (a bus number is 0 to 255)");
  setenv("DERVO_USB_IDS", "", 1);
  // The same name gave "in use" above. Now the missing list is the reason, so the IDs are checked
  // before the claim is tried.
  EXPECT_EQ(OpenFailure("usb:1:7"),
            "DERVO_USB_IDS lists no recorder IDs; put your recorders' vendor:product IDs (hex, as lsusb shows them "
            "after \"ID\") into DERVO_USB_IDS (vvvv:pppp,...), ~/.config/dervo/usb-ids or /etc/dervo/usb-ids");
}

TEST_F(LibusbBackendTest, TheRegistryKeepsTheReasonOfTheLastFailedOpen) {
  Add(1, 5).DenyAccess();
  Add(1, 7);
  usb::Registry& registry = usb::Registry::Instance();  // the libusb backend is registered in it
  // Not zero at the start, so the 0 expected after the refused open must come from the registry.
  uint32_t handle = 1;
  usb::OpenFailure failure;
  RunWithoutFileOverride([&] { handle = registry.Open("usb:1:5", failure); });
  EXPECT_EQ(handle, 0u);
  EXPECT_TRUE(failure.why.starts_with("no permission to open usb:1:5 (/dev/bus/usb/001/005)")) << failure.why;
  // Reuses the same failure object on purpose: a successful open has to clear the reason left by
  // the one before.
  handle = registry.Open("usb:1:7", failure);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(failure.why, "");
  // The registry is shared by the whole process and outlives this test, so the handle has to be
  // closed here, before the testbed is taken down.
  EXPECT_TRUE(registry.Close(handle));
}

}  // namespace
}  // namespace dervo::test
