// The device registry: names from every backend, handles to open devices.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "usb/backend.h"

namespace dervo::usb {

class Registry {
 public:
  static Registry& Instance();

  void AddBackend(std::unique_ptr<Backend> backend);
  void SetTimeouts(const Timeouts& timeouts);

  int32_t Enumerate();
  // The name at `index` of the last enumeration; false when there is none.
  bool Name(uint32_t index, std::string& name);
  // A handle (never 0) or 0.
  uint32_t Open(const std::string& name);
  bool Close(uint32_t handle);
  // The open device, shared so that a close on another thread cannot pull it
  // from under a transfer that is under way.
  std::shared_ptr<Device> Find(uint32_t handle);
  // One control transfer on an open device, written to the trace.
  bool ControlSend(uint32_t handle, uint32_t request, const uint8_t* buffer, uint32_t length);
  bool ControlReceive(uint32_t handle, uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received);
  // Why the last Open failed, in words for a person ("" after a good open).
  std::string LastOpenError();

 private:
  Registry() = default;

  std::mutex mutex_;
  std::vector<std::unique_ptr<Backend>> backends_;
  std::vector<std::string> names_;
  std::unordered_map<uint32_t, std::shared_ptr<Device>> open_;
  uint32_t nextHandle_ = 1;
  Timeouts timeouts_{15000, 15000, 15000, 15000};
  std::string lastOpenError_;
};

}  // namespace dervo::usb
