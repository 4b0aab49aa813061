/* SPDX-License-Identifier: MIT */
// The replay backend: "replay:FILE[?realtime][&strict]" is a recorder that
// answers from a USB capture. Each command the host sends is matched, in
// order, against the capture's next one; the host's reads get the capture's
// answers. Never listed: a replay is opened only by its name.
#pragma once

#include <memory>
#include <vector>

#include "usb/backend.h"
#include "usb/replay/capture_reader.h"

namespace dervo::usb::replay {

inline constexpr const char* kNamePrefix = "replay:";

struct ReplayOptions {
  bool realtime = false;  // keep the capture's timing rather than compress it
  bool strict = false;    // a replay closed before its end says so
};

std::unique_ptr<Backend> MakeBackend();
// A device over transfers already read, for the tests.
std::unique_ptr<Device> MakeDevice(std::vector<CapturedTransfer> transfers, ReplayOptions options);

}  // namespace dervo::usb::replay
