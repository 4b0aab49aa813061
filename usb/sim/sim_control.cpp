// SPDX-License-Identifier: MIT
#include "usb/sim/sim_control.h"

#include "usb/registry.h"
#include "usb/sim/sim_device.h"

namespace dervo::usb::sim {
namespace {

// Finds the simulated device behind a handle and reads or changes its model. Every call looks the
// handle up anew, and an unknown handle and a device of another kind both come out as null. The
// shared pointer keeps the device alive through the call even if another thread closes it.
std::shared_ptr<SimDevice> FindSim(DeviceHandle handle) {
  return std::dynamic_pointer_cast<SimDevice>(Registry::Instance().Find(handle));
}

}  // namespace

bool IsSimulated(DeviceHandle handle) { return FindSim(handle) != nullptr; }

// `fn` runs while the device's mutex is held, and that mutex is not recursive: calling these
// functions on the same handle from inside `fn` would deadlock.
bool WithRecorder(DeviceHandle handle, const std::function<void(dervo::sim::Recorder&)>& fn) {
  auto device = FindSim(handle);
  if (device == nullptr) return false;
  device->WithRecorder(fn);
  return true;
}

std::optional<dervo::sim::Knobs> GetKnobs(DeviceHandle handle) {
  std::optional<dervo::sim::Knobs> knobs;
  WithRecorder(handle, [&](dervo::sim::Recorder& r) { knobs = r.ActiveKnobs(); });
  return knobs;
}

bool SetKnobs(DeviceHandle handle, const dervo::sim::Knobs& knobs) {
  auto device = FindSim(handle);
  if (device == nullptr) return false;
  // Uses the device's own method and not WithRecorder, because that method also queues the stale
  // answer when the knobs ask for one.
  device->SetKnobs(knobs);
  return true;
}

std::optional<dervo::sim::RecorderState> GetState(DeviceHandle handle) {
  std::optional<dervo::sim::RecorderState> state;
  WithRecorder(handle, [&](dervo::sim::Recorder& r) { state = r.State(); });
  return state;
}

bool ModifyState(DeviceHandle handle, const std::function<void(dervo::sim::RecorderState&)>& change) {
  // Stays false if the handle is not simulated, since the lambda then does not run.
  bool saved = false;
  WithRecorder(handle, [&](dervo::sim::Recorder& r) { saved = r.Modify(change); });
  return saved;
}

std::optional<std::string> DiscFilePath(DeviceHandle handle) {
  auto device = FindSim(handle);
  if (device == nullptr) return std::nullopt;
  return device->DiscFilePath();
}

}  // namespace dervo::usb::sim
