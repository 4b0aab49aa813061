/* SPDX-License-Identifier: MIT */
// What a backend of the transport provides: the names of the recorders it
// can see, and an open device that moves control transfers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DervoUSB.h"

namespace dervo::usb {

// The control requests a recorder answers: an AV/C command out, its answer
// in, the 4-byte status record in, and the Vcom channel both ways.
inline constexpr uint32_t kRequestAvcCommand = DERVO_REQUEST_AVC_COMMAND;
inline constexpr uint32_t kRequestAvcResponse = DERVO_REQUEST_AVC_RESPONSE;
inline constexpr uint32_t kRequestStatus = DERVO_REQUEST_STATUS;
inline constexpr uint32_t kRequestVcom = DERVO_REQUEST_VCOM;

// The four time-outs handed over by HaluUsbSetTimeOut, in milliseconds:
// AV/C command out, AV/C answer in, status record in, Vcom.
using Timeouts = std::array<uint32_t, 4>;

class Device {
 public:
  virtual ~Device() = default;
  // All `length` bytes sent, or false.
  virtual bool ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) = 0;
  // At most `length` bytes received into buffer, their count in `received`.
  virtual bool ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) = 0;
  // Finishes what the device left to its close (a simulated recorder's save
  // of its disc file); false when it could not, the reason noted as the
  // thread's change error.
  virtual bool Close() { return true; }
};

// Why a backend could not open a recorder: in words for a person, and whether
// another program holds it, so that trying again later may succeed.
struct OpenFailure {
  std::string why;
  bool inUse = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether this backend owns names of this form ("sim:...", "usb:...").
  virtual bool Claims(std::string_view name) const = 0;
  // The names of the recorders it sees now, in a stable order.
  virtual std::vector<std::string> Enumerate() = 0;
  // Opens one; nullptr with the reason in `failure` when it cannot.
  virtual std::unique_ptr<Device> Open(std::string_view name, const Timeouts& timeouts, OpenFailure& failure) = 0;
  // Calls `changed` from then on, from a thread of the backend's own that
  // does nothing else in the call, whenever its devices may have changed;
  // false when it has no such news, and is only listed again every second.
  virtual bool Watch(std::function<void()> /*changed*/) { return false; }
};

}  // namespace dervo::usb
