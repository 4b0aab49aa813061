/* SPDX-License-Identifier: MIT */
// Real recorders over libusb-1.0: the devices whose IDs DERVO_USB_IDS lists,
// named usb:BUS:ADDR, driven with vendor control requests to interface 0
// (0x80 and 0xFF out, 0x81, 0x01 and 0xFF in), each bounded by its time-out.
// Any other request is refused without a transfer; a stall, a time-out, a
// short status record or answer and a vanished device each fail the transfer.
// Transfers may run on several threads at once (Vcom beside an exchange).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "usb/backend.h"

namespace dervo::usb {

inline constexpr uint32_t kDefaultTimeoutMs = 15000;

class LibusbContext;

class LibusbBackend : public Backend {
 public:
  // `zeroTimeoutMs` stands in for a time-out of 0, which libusb would take
  // as "wait for ever".
  explicit LibusbBackend(uint32_t zeroTimeoutMs = kDefaultTimeoutMs);
  ~LibusbBackend() override;

  bool Claims(std::string_view name) const override;
  // Sorted by bus, then address. Without DERVO_USB_IDS nothing is looked for.
  std::vector<std::string> Enumerate() override;
  // Claims interface 0, detaching a kernel driver bound to it (re-attached on
  // close). Only a device whose IDs DERVO_USB_IDS lists is opened.
  std::unique_ptr<Device> Open(std::string_view name, const Timeouts& timeouts, OpenFailure& failure) override;
  // libusb's hotplug events, where the system has them and DERVO_USB_HOTPLUG
  // is not "poll": a thread of the backend's own handles libusb's events, and
  // the callback only calls `changed` (libusb forbids I/O in it).
  bool Watch(std::function<void()> changed) override;

 private:
  // libusb runs only while it is needed: for one enumeration, or while a
  // device is open. So nothing of it outlives the last close.
  std::shared_ptr<LibusbContext> AcquireContext(std::string& why);

  uint32_t zeroTimeoutMs_;
  std::mutex mutex_;
  std::weak_ptr<LibusbContext> context_;
  std::shared_ptr<LibusbContext> watching_;  // held for good once watched
  std::function<void()> changed_;
};

}  // namespace dervo::usb
