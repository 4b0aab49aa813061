/* SPDX-License-Identifier: MIT */
// Recorders that come and go: the transport's news of arrivals and
// departures, what the transport knows of a recorder by its name, and what a
// recorder shows from outside (its disc, its deck), for `dervo watch` and the
// page of `dervo serve`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DervoUSB.h"
#include "app/json.h"
#include "app/recorder.h"

namespace dervo::app {

struct DeviceChange {
  enum class Kind {
    kArrived,
    kLeft,
    kRelist,  // changes were missed (or none was read yet): list the recorders again
  };
  Kind kind;
  std::string name;  // of an arrival or a departure
};

class DeviceWatch {
 public:
  // Throws a Failure when the transport cannot say (another one stands in
  // for ours). The first Next is a kRelist.
  DeviceWatch();
  // The next change, waiting up to `wait` for it.
  std::optional<DeviceChange> Next(std::chrono::milliseconds wait);

 private:
  HaluUsbWaitForChangeFunction wait_ = nullptr;
  uint32_t sequence_ = 0;
};

// What the transport knows of a recorder from its name, in words: "bus 1,
// address 5", "simulated, disc file /home/a/d.json", "simulated, the demo
// disc"; "" for a name of no form it knows.
std::string DeviceWhere(const std::string& name);
// {"name", "where"} and, for a recorder on USB, "bus" and "address"; for a
// simulated one "discFile" (null for the demo disc).
Json DeviceJson(const std::string& name);

// What a recorder shows without being asked for more: whether a disc is in,
// and which (its track count and disc title), and what the deck does.
struct Outside {
  bool loaded = false;
  uint32_t tracks = 0;
  std::string title;
  std::string deck;  // as OperatingStatusName says it, or "status 0x.."
  uint32_t track = 0;
  bool operator==(const Outside&) const = default;
};
Outside ReadOutside(const Recorder& recorder);
// The disc part in words, "12 tracks, \"Summer Drive Mix\"" or "no disc".
std::string DiscWords(const Outside& outside);

// Makes sure the transport lists the simulated recorder `name` ("sim:FILE"),
// adding it to DERVO_SIM for this process, so that its plugging in and out
// is followed as any other recorder's.
void ListSimulated(const std::string& name);

// The recorder `named` picks among `listed`: the name itself, or the one name
// it is the start of ("usb:1:1" for usb:1:12 when no other starts so); a
// name that is the start of several is a usage Failure naming them. A
// simulated recorder's name is taken as it is given when it is "sim:" (the
// demo disc) or names a file that exists.
std::string ResolveDeviceName(const std::string& named, const std::vector<std::string>& listed);

}  // namespace dervo::app
