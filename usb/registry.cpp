#include "usb/registry.h"

#include "usb/trace.h"
#ifdef DERVO_HAVE_LIBUSB
#include "usb/libusb/libusb_backend.h"
#endif
#include "usb/sim/sim_backend.h"

namespace dervo::usb {

Registry& Registry::Instance() {
  static Registry* registry = [] {
    auto* created = new Registry();  // never destroyed: usable during unload
                                     // Real recorders are listed first, simulated ones after them.
#ifdef DERVO_HAVE_LIBUSB
    created->AddBackend(std::make_unique<LibusbBackend>());
#endif
    created->AddBackend(sim::MakeBackend());
    return created;
  }();
  return *registry;
}

void Registry::AddBackend(std::unique_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(mutex_);
  backends_.push_back(std::move(backend));
}

void Registry::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeouts_ = timeouts;
}

int32_t Registry::Enumerate() {
  std::lock_guard<std::mutex> lock(mutex_);
  names_.clear();
  for (auto& backend : backends_) {
    for (auto& name : backend->Enumerate()) names_.push_back(std::move(name));
  }
  return static_cast<int32_t>(names_.size());
}

bool Registry::Name(uint32_t index, std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= names_.size()) return false;
  name = names_[index];
  return true;
}

uint32_t Registry::Open(const std::string& name) {
  ConfigureTrace();
  std::lock_guard<std::mutex> lock(mutex_);
  lastOpenError_.clear();
  for (auto& backend : backends_) {
    if (!backend->Claims(name)) continue;
    std::unique_ptr<Device> device = backend->Open(name, timeouts_, lastOpenError_);
    if (device == nullptr) {
      TraceNote("open " + name + " failed: " + lastOpenError_);
      return 0;
    }
    uint32_t handle = nextHandle_++;
    if (handle == 0) handle = nextHandle_++;  // 0 is never a handle, even after wrapping
    open_[handle] = std::move(device);
    TraceNote("open " + name + " as #" + std::to_string(handle));
    return handle;
  }
  lastOpenError_ = "no recorder is named \"" + name + "\"";
  TraceNote("open " + name + " failed: " + lastOpenError_);
  return 0;
}

bool Registry::Close(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_.erase(handle) == 1;
}

std::shared_ptr<Device> Registry::Find(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second;
}

std::string Registry::LastOpenError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastOpenError_;
}

bool Registry::ControlSend(uint32_t handle, uint32_t request, const uint8_t* buffer, uint32_t length) {
  auto device = Find(handle);
  const bool ok = device != nullptr && device->ControlSend(request, buffer, length);
  TraceTransfer(handle, true, request, buffer, length, ok);
  return ok;
}

bool Registry::ControlReceive(uint32_t handle, uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) {
  auto device = Find(handle);
  uint32_t count = 0;
  const bool ok = device != nullptr && device->ControlReceive(request, buffer, length, count) && count <= length;
  TraceTransfer(handle, false, request, buffer, count, ok);
  if (ok) received = count;
  return ok;
}

}  // namespace dervo::usb
