/* SPDX-License-Identifier: MIT */
// The device registry: names from every backend, handles to open devices.
// Its mutex guards only its own lists: no backend's enumeration, open or
// close runs while it is held, so that a device or a file that makes one of
// them wait holds up no other thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "usb/backend.h"
#include "usb/watcher.h"

namespace dervo::usb {

class Registry {
 public:
  static Registry& Instance();

  void AddBackend(std::unique_ptr<Backend> backend);
  void SetTimeouts(const Timeouts& timeouts);

  // Each name once, in the backends' order. A name that does not fit a host's
  // DERVO_DEVICE_NAME_MAX buffer, or that holds control characters, is left
  // out, with the reason in the trace.
  int32_t Enumerate();
  // The name at `index` of the last enumeration; false when there is none.
  bool Name(uint32_t index, std::string& name);
  // A handle (never 0), or 0 with the reason in `failure` (which the exports
  // keep per calling thread, for HaluUsbGetOpenError).
  uint32_t Open(const std::string& name, OpenFailure& failure);
  bool Close(uint32_t handle);
  // HaluUsbWaitForChange: the change after `sequence`, which it sets. The
  // first call starts following the list.
  uint32_t WaitForChange(uint32_t& sequence, uint32_t timeoutMs, std::string& name);
  // The open device, shared so that a close on another thread cannot pull it
  // from under a transfer that is under way.
  std::shared_ptr<Device> Find(uint32_t handle);
  // One control transfer on an open device, written to the trace.
  bool ControlSend(uint32_t handle, uint32_t request, const uint8_t* buffer, uint32_t length);
  bool ControlReceive(uint32_t handle, uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received);

 private:
  Registry() = default;
  // Each name every backend sees now, once, as Enumerate lists them.
  std::vector<std::string> Scan();
  Watcher* StartedWatcher();  // nullptr until a program waits for a change

  std::mutex mutex_;
  std::vector<std::unique_ptr<Backend>> backends_;
  std::vector<std::string> names_;
  std::unordered_map<uint32_t, std::shared_ptr<Device>> open_;
  uint32_t nextHandle_ = 1;
  Timeouts timeouts_{15000, 15000, 15000, 15000};
  std::once_flag watching_;
  Watcher* watcher_ = nullptr;  // never destroyed, as the registry is not
};

}  // namespace dervo::usb
