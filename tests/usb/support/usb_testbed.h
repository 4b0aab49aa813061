/* SPDX-License-Identifier: MIT */
// USB recorders that are not there: a umockdev testbed of virtual USB devices
// whose usbfs ioctls are answered here, so that the real libusb code path
// runs end to end without hardware.
//
// Each virtual device hands every vendor control request to a usb::Device,
// the recorder's control pipe (the test responder, or the simulator's model):
// OUT requests to ControlSend, IN requests to ControlReceive; a refusal is a
// stall, as on the wire. On top of the recorder, the device can misbehave the
// way a faulty recorder or a busy system does: stall, never answer, answer
// short, vanish, be held by a kernel driver or another program, or have a
// device node the user may not open.
//
// Lifetime: every libusb handle must be closed and every libusb context
// exited before the testbed is destroyed (the other order hangs).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usb/backend.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace dervo::test {

// Starts this program again with umockdev's preload library when it is not
// loaded yet; call it first thing in main. Never returns on a restart.
void RunUnderUmockdev(char** argv);

// Runs `body` on a thread without root's right to pass file permissions, so
// that a device node the user may not open is refused even to root.
void RunWithoutFileOverride(const std::function<void()>& body);

enum class UsbFault {
  kNone,
  kStall,     // the request is stalled
  kNoAnswer,  // the transfer stays pending until Release() or libusb gives up
  kShort,     // an IN transfer brings one byte less than the recorder gave
};

// One control transfer as the device saw it, in hex.
struct ControlTransfer {
  std::string setup;  // the 8 setup bytes
  std::string data;   // the bytes sent (OUT) or given back (IN)
  bool stalled = false;
};

class VirtualUsbDevice {
 public:
  VirtualUsbDevice(UMockdevTestbed* testbed, std::string syspath, uint8_t bus, uint8_t address, usb::Device& recorder);
  ~VirtualUsbDevice();
  VirtualUsbDevice(const VirtualUsbDevice&) = delete;
  VirtualUsbDevice& operator=(const VirtualUsbDevice&) = delete;

  std::string Name() const;      // usb:BUS:ADDR
  std::string NodePath() const;  // the device node inside the testbed

  void SetFault(uint8_t request, UsbFault fault);
  // Answers the transfers that kNoAnswer held, as the recorder would have.
  void Release();
  size_t HeldTransfers() const;
  // The device leaves the bus: pending transfers end, every later call fails
  // as usbfs fails it (ENODEV), and udev announces the removal.
  void Unplug();
  // A kernel driver bound to interface 0; "" for none.
  void BindKernelDriver(std::string driver);
  std::string KernelDriver() const;
  // Another program has claimed interface 0.
  void ClaimElsewhere();
  bool InterfaceClaimed() const;
  // The device node becomes one the user may not open.
  void DenyAccess();

  std::vector<ControlTransfer> Transfers() const;
  // usbfs calls the device did not expect, by name; none in a good run.
  std::vector<std::string> UnexpectedCalls() const;

 private:
  struct Urb {
    UMockdevIoctlData* urb = nullptr;     // the usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;  // setup packet + data
  };
  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  void HandleIoctl(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Answer(Urb& urb);
  static void Finish(Urb& urb, int status, int length);
  static void Drop(Urb& urb);

  UMockdevTestbed* testbed_;
  std::string syspath_;
  uint8_t bus_, address_;
  usb::Device& recorder_;
  UMockdevIoctlBase* handler_ = nullptr;

  mutable std::mutex mutex_;
  std::map<uint8_t, UsbFault> faults_;
  std::vector<Urb> held_;  // submitted, not answered
  std::vector<Urb> done_;  // answered, not reaped
  bool unplugged_ = false;
  std::string driver_;
  std::string detachedDriver_;
  bool claimed_ = false;
  bool claimedElsewhere_ = false;
  std::vector<ControlTransfer> transfers_;
  std::vector<std::string> unexpected_;
};

class UsbTestbed {
 public:
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // A high-speed device with one configuration and one vendor-specific
  // interface 0, answered by `recorder`, which must outlive the testbed.
  VirtualUsbDevice& AddDevice(uint8_t bus, uint8_t address, uint16_t vendor, uint16_t product, usb::Device& recorder);

 private:
  UMockdevTestbed* testbed_;
  std::vector<std::unique_ptr<VirtualUsbDevice>> devices_;
};

// One recorder on a virtual USB device, as a test program needs it to drive
// the real libraries: the testbed, usb:1:5 with the IDs below, and
// DERVO_USB_IDS naming them. Any control pipe can be the recorder: the test
// responder, or the simulator's model.
class VirtualRecorder {
 public:
  static constexpr uint16_t kVendor = 0x0d7e;
  static constexpr uint16_t kProduct = 0x0a01;
  explicit VirtualRecorder(usb::Device& recorder);
  ~VirtualRecorder();
  VirtualUsbDevice& device() { return device_; }
  UsbTestbed& testbed() { return testbed_; }
  std::string Name() const { return device_.Name(); }

 private:
  UsbTestbed testbed_;
  VirtualUsbDevice& device_;
};

}  // namespace dervo::test
