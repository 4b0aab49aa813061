// SPDX-License-Identifier: MIT
#include "app/device_watch.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

#include "app/deck.h"
#include "app/disc_titles.h"
#include "app/failure.h"

namespace dervo::app {

namespace {
// The transport's wait, looked up in the process: another transport lacks it.
HaluUsbWaitForChangeFunction TransportWait() {
  // The static makes the lookup happen once, on the first call. Its result is kept for the life of
  // the process, null included.
  static const auto lookup =
      reinterpret_cast<HaluUsbWaitForChangeFunction>(dlsym(RTLD_DEFAULT, DERVO_USB_WAIT_FOR_CHANGE_NAME));
  return lookup;
}
}  // namespace

DeviceWatch::DeviceWatch() : wait_{TransportWait()} {
  if (wait_ == nullptr) {
    throw Failure(std::string("the USB transport in use cannot say when recorders come and go (it has no ") +
                  DERVO_USB_WAIT_FOR_CHANGE_NAME + "): dervo's own libDervoUSB can");
  }
}

std::optional<DeviceChange> DeviceWatch::Next(std::chrono::milliseconds wait) {
  if (wait_ == nullptr) return std::nullopt;  // never: the constructor refuses a transport without it
  // Zeroed, so a change that brings no name reads as an empty one.
  char name[DERVO_DEVICE_NAME_MAX] = {};
  // The sequence goes in by address and stays in the watch, so each call carries on from what the
  // one before left there. Two watches do not disturb each other's.
  const uint32_t kind = wait_(&sequence_, static_cast<uint32_t>(wait.count()), name, sizeof name);
  // The length is bounded by the buffer, so a name that fills it without a terminating zero is
  // still read within it.
  const std::string named(name, strnlen(name, sizeof name));
  switch (kind) {
    case DERVO_USB_CHANGE_ARRIVED:
      return DeviceChange{DeviceChange::Kind::kArrived, named};
    case DERVO_USB_CHANGE_LEFT:
      return DeviceChange{DeviceChange::Kind::kLeft, named};
    case DERVO_USB_CHANGE_MISSED:
      return DeviceChange{DeviceChange::Kind::kRelist, {}};
    default:
      return std::nullopt;
  }
}

namespace {

struct UsbPlace {
  unsigned bus = 0;
  unsigned address = 0;
};

std::optional<UsbPlace> UsbPlaceOf(const std::string& name) {
  UsbPlace place;
  int used = 0;
  // The %n stores how many characters were read and is not counted in the 2. Comparing it with the
  // length refuses trailing text: "usb:1:12" reads 8 of 8, while "usb:1:12x" reads 8 of 9 and is
  // no USB name.
  if (std::sscanf(name.c_str(), "usb:%u:%u%n", &place.bus, &place.address, &used) != 2 ||
      static_cast<size_t>(used) != name.size()) {
    return std::nullopt;
  }
  return place;
}

bool IsSimulated(const std::string& name) { return name.rfind("sim:", 0) == 0; }

}  // namespace

std::string DeviceWhere(const std::string& name) {
  if (const auto place = UsbPlaceOf(name)) {
    return "bus " + std::to_string(place->bus) + ", address " + std::to_string(place->address);
  }
  // The bare "sim:" must be tested before the prefix, which it also matches; it would otherwise be
  // described as a disc file with no name.
  if (name == "sim:") return "simulated, the demo disc";
  if (IsSimulated(name)) return "simulated, disc file " + name.substr(4);
  return "";
}

// A name that is neither a USB place nor simulated gets only "name" and "where", the latter empty.
Json DeviceJson(const std::string& name) {
  Json json = Json::Object();
  json.Set("name", name).Set("where", DeviceWhere(name));
  if (const auto place = UsbPlaceOf(name)) {
    json.Set("bus", static_cast<int64_t>(place->bus)).Set("address", static_cast<int64_t>(place->address));
  } else if (IsSimulated(name)) {
    json.Set("discFile", name == "sim:" ? Json() : Json(name.substr(4)));
  }
  return json;
}

Outside ReadOutside(const Recorder& recorder) {
  Outside outside;
  uint8_t status = 0;
  recorder.Check(DervoGetDiscOperatingModeStatus(recorder.handle(), &status) != 0, "read the operating status");
  // Without a disc, the track count, title and track keep their defaults, so two such readings
  // differ only if the deck's state does.
  outside.loaded = DiscLoaded(recorder);
  if (outside.loaded) {
    const int32_t tracks = DervoFileCount(recorder.handle());
    recorder.Check(tracks >= 0, "count the tracks");
    outside.tracks = static_cast<uint32_t>(tracks);
    outside.title = ReadDiscTitle(recorder, TitleWidth::kHalf);
    // The call gives the position as well, but Outside does not keep it, so two readings while the
    // same track plays still compare equal.
    uint32_t positionMs = 0;
    // Where the deck is means nothing to a recorder that cannot say.
    if (DervoGetPlayCounter(recorder.handle(), &outside.track, &positionMs) == 0) outside.track = 0;
  }
  const char* word = OperatingStatusName(status);
  char code[16];
  std::snprintf(code, sizeof code, "status 0x%02X", status);
  // A status without a word shows its number, so 0x07 becomes "status 0x07", which fits the 16
  // bytes.
  outside.deck = word != nullptr ? word : code;
  return outside;
}

std::string DiscWords(const Outside& outside) {
  if (!outside.loaded) return "no disc";
  // The title is dumped as a JSON string, which adds the quotes and escapes those inside it. Bytes
  // that are not valid UTF-8 are replaced, where the default would throw.
  return std::to_string(outside.tracks) + (outside.tracks == 1 ? " track" : " tracks") +
         (outside.title.empty()
              ? ""
              : ", " + nlohmann::json(outside.title).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void ListSimulated(const std::string& name) {
  const char* setting = std::getenv("DERVO_SIM");
  // Copied into a string, because the setenv below may replace the storage that getenv points to.
  const std::string listed = setting != nullptr ? setting : "";
  // Walks the entries between semicolons and compares them whole, so "sim:a" is not found in
  // "sim:ab". For "sim:a;sim:b", 11 characters long, the entries start at 0 and 6; the start then
  // becomes 12 and the loop ends.
  for (size_t start = 0; start <= listed.size();) {
    const size_t end = std::min(listed.find(';', start), listed.size());
    if (listed.compare(start, end - start, name) == 0) return;
    start = end + 1;
  }
  setenv("DERVO_SIM", (listed.empty() ? name : listed + ";" + name).c_str(), 1);
}

std::string ResolveDeviceName(const std::string& named, const std::vector<std::string>& listed) {
  const bool opensItself = named == "sim:" || (IsSimulated(named) && access(named.c_str() + 4, F_OK) == 0);
  // An exact match wins over prefixes, so "usb:1:1" picks itself even when "usb:1:12" is listed
  // too. An empty name is returned here because it would be the start of every name.
  if (named.empty() || opensItself || std::find(listed.begin(), listed.end(), named) != listed.end()) return named;
  std::vector<std::string> starting;
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(starting),
               [&](const std::string& name) { return name.rfind(named, 0) == 0; });
  if (starting.size() == 1) return starting.front();
  // A name that matches nothing is returned unchanged and is not refused here.
  if (starting.empty()) return named;
  std::string names;
  for (const std::string& name : starting) names += (names.empty() ? "" : ", ") + name;
  throw Failure(
      "\"" + named + "\" is the start of the names of several recorders (" + names + "): give more of the name",
      FailureKind::kUsage);
}

}  // namespace dervo::app
