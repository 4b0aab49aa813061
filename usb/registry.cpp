// SPDX-License-Identifier: MIT
#include "usb/registry.h"

#include <algorithm>
#include <thread>

#include "DervoUSB.h"
#include "usb/capture.h"
#include "usb/trace.h"
#ifdef DERVO_HAVE_LIBUSB
#include "usb/libusb/libusb_backend.h"
#endif
#include "usb/sim/sim_backend.h"
#ifdef DERVO_HAVE_PCAP
#include "usb/replay/replay_backend.h"
#endif

namespace dervo::usb {

Registry& Registry::Instance() {
  static Registry* registry = [] {
    auto* created = new Registry();  // never destroyed: usable during unload
                                     // Real recorders are listed first, simulated ones after them.
#ifdef DERVO_HAVE_LIBUSB
    created->AddBackend(std::make_unique<LibusbBackend>());
#endif
    created->AddBackend(sim::MakeBackend());
#ifdef DERVO_HAVE_PCAP
    created->AddBackend(replay::MakeBackend());
#endif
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

namespace {

// Why `name` cannot be listed, or "" when it can: a host copies each name
// whole into a buffer of DERVO_DEVICE_NAME_MAX bytes, and prints it.
std::string WhyNotListed(const std::string& name) {
  if (name.size() >= DERVO_DEVICE_NAME_MAX) {
    return "is " + std::to_string(name.size()) + " bytes long, longer than a device name may be (" +
           std::to_string(DERVO_DEVICE_NAME_MAX - 1) + ")";
  }
  if (std::any_of(name.begin(), name.end(), IsControlCharacter)) return "holds a control character";
  return "";
}

}  // namespace

int32_t Registry::Enumerate() {
  ConfigureTrace();
  ConfigureCapture();
  std::vector<std::string> names = Scan();
  if (Watcher* watcher = StartedWatcher()) watcher->Observe(names);
  std::lock_guard<std::mutex> lock(mutex_);
  names_ = std::move(names);
  return static_cast<int32_t>(names_.size());
}

std::vector<std::string> Registry::Scan() {
  std::vector<Backend*> backends;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& backend : backends_) backends.push_back(backend.get());
  }
  // Backends look at devices and files: never while another thread waits for
  // the registry.
  std::vector<std::string> names;
  for (Backend* backend : backends) {
    for (auto& name : backend->Enumerate()) {
      const std::string why = WhyNotListed(name);
      if (!why.empty()) {
        TraceNote("not listed: \"" + name + "\" " + why);
      } else if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
      }
    }
  }
  return names;
}

namespace {
// How often the list is looked at without news from a backend.
constexpr std::chrono::milliseconds kListInterval(1000);
// How long after its arrival a recorder that fails to open is tried again.
constexpr std::chrono::seconds kArrivalPatience(3);
constexpr std::chrono::milliseconds kArrivalRetry(100);
}  // namespace

Watcher* Registry::StartedWatcher() {
  std::lock_guard<std::mutex> lock(mutex_);
  return watcher_;
}

uint32_t Registry::WaitForChange(uint32_t& sequence, uint32_t timeoutMs, std::string& name) {
  std::call_once(watching_, [this] {
    ConfigureTrace();
    auto* watcher = new Watcher([this] { return Scan(); }, kListInterval);
    std::vector<Backend*> backends;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& backend : backends_) backends.push_back(backend.get());
    }
    std::string how = "every " + std::to_string(kListInterval.count()) + " ms";
    for (Backend* backend : backends) {
      if (backend->Watch([watcher] { watcher->Nudge(); })) how += ", and at once on hotplug news";
    }
    TraceNote("following the recorder list: listed " + how);
    std::lock_guard<std::mutex> lock(mutex_);
    watcher_ = watcher;
  });
  const Watcher::Change change = StartedWatcher()->Wait(sequence, std::chrono::milliseconds(timeoutMs));
  sequence = change.sequence;
  name = change.name;
  if (change.kind == DERVO_USB_CHANGE_ARRIVED || change.kind == DERVO_USB_CHANGE_LEFT) {
    TraceNote(std::string(change.kind == DERVO_USB_CHANGE_ARRIVED ? "arrived: " : "left: ") + name);
  }
  return change.kind;
}

bool Registry::Name(uint32_t index, std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= names_.size()) return false;
  name = names_[index];
  return true;
}

uint32_t Registry::Open(const std::string& name, OpenFailure& failure) {
  ConfigureTrace();
  ConfigureCapture();
  Backend* owner = nullptr;
  Timeouts timeouts{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& backend : backends_) {
      if (backend->Claims(name)) {
        owner = backend.get();
        break;
      }
    }
    timeouts = timeouts_;
  }
  failure = {};
  std::unique_ptr<Device> device;
  if (owner == nullptr) {
    failure.why = "no recorder is named \"" + name + "\"";
  } else {
    // An open may wait on a device or a file: the registry stays free for
    // every other thread meanwhile. Backends are never removed, so `owner`
    // stays valid.
    device = owner->Open(name, timeouts, failure);
    // A recorder that has just arrived may not be ready yet, nor its device
    // node the user's: it is tried again for a short while.
    Watcher* watcher = StartedWatcher();
    while (device == nullptr && !failure.inUse && watcher != nullptr && watcher->JustArrived(name, kArrivalPatience)) {
      std::this_thread::sleep_for(kArrivalRetry);
      TraceNote("open " + name + " failed just after it arrived, trying again: " + failure.why);
      failure = {};
      device = owner->Open(name, timeouts, failure);
    }
  }
  if (device == nullptr) {
    TraceNote("open " + name + " failed: " + failure.why);
    return 0;
  }
  uint32_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle = nextHandle_++;
    if (handle == 0) handle = nextHandle_++;  // 0 is never a handle, even after wrapping
    open_[handle] = std::move(device);
  }
  TraceNote("open " + name + " as #" + std::to_string(handle));
  return handle;
}

bool Registry::Close(uint32_t handle) {
  std::shared_ptr<Device> closed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(handle);
    if (it == open_.end()) return false;
    closed = std::move(it->second);
    open_.erase(it);
  }
  // The device is closed here, outside the registry's lock, when no transfer
  // holds it any more: closing may save a disc file or release a USB interface.
  const bool finished = closed->Close();
  closed.reset();
  return finished;
}

std::shared_ptr<Device> Registry::Find(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second;
}

bool Registry::ControlSend(uint32_t handle, uint32_t request, const uint8_t* buffer, uint32_t length) {
  const auto started = CaptureClock::now();
  auto device = Find(handle);
  const bool ok = device != nullptr && device->ControlSend(request, buffer, length);
  TraceTransfer(handle, true, request, buffer, length, ok);
  CaptureTransfer({handle, true, request, length, buffer, length, ok, started, CaptureClock::now()});
  return ok;
}

bool Registry::ControlReceive(uint32_t handle, uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) {
  const auto started = CaptureClock::now();
  auto device = Find(handle);
  uint32_t count = 0;
  const bool ok = device != nullptr && device->ControlReceive(request, buffer, length, count) && count <= length;
  TraceTransfer(handle, false, request, buffer, count, ok);
  CaptureTransfer({handle, false, request, length, buffer, ok ? count : 0, ok, started, CaptureClock::now()});
  if (ok) received = count;
  return ok;
}

}  // namespace dervo::usb
