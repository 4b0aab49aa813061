/* SPDX-License-Identifier: MIT */
// Reaching the simulated recorder behind an open handle, for tests and tools
// that link the transport's internal static library (dervo_usb_static). The
// shipped libDervoUSB exports none of this.
//
//   DeviceHandle h;
//   HaluUsbOpen("sim:/tmp/disc.json", &h);
//   auto knobs = sim::GetKnobs(h);
//   knobs->faults.rejectNext = true;
//   sim::SetKnobs(h, *knobs);
//
// Each call runs under the device's lock, between two transfers.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "DervoUSB.h"
#include "simulator/recorder.h"

namespace dervo::usb::sim {

bool IsSimulated(DeviceHandle handle);
// Runs `fn` on the model; false when `handle` is no open simulated recorder.
bool WithRecorder(DeviceHandle handle, const std::function<void(dervo::sim::Recorder&)>& fn);
std::optional<dervo::sim::Knobs> GetKnobs(DeviceHandle handle);
// A stale-answer fault leaves its answer waiting at once.
bool SetKnobs(DeviceHandle handle, const dervo::sim::Knobs& knobs);
std::optional<dervo::sim::RecorderState> GetState(DeviceHandle handle);
// Changes the state and saves it to the disc file, as a command would (a
// read-only disc file keeps it in memory alone); false when the handle is not
// simulated or the save failed (nothing changed then).
bool ModifyState(DeviceHandle handle, const std::function<void(dervo::sim::RecorderState&)>& change);
// The disc file behind the handle; empty for "sim:", nullopt when not simulated.
std::optional<std::string> DiscFilePath(DeviceHandle handle);

}  // namespace dervo::usb::sim
