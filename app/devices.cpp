// SPDX-License-Identifier: MIT
#include "app/devices.h"

#include <cstring>

#include "DervoAPI.h"

namespace dervo::app {

// Collects the names of the recorders by index, up to the count the library gives, and wraps such
// a list in JSON. Indexes without a name are skipped, and a negative count gives an empty list.
std::vector<std::string> ListDevices() {
  std::vector<std::string> names;
  const int32_t count = DervoEnumerateDevice();
  for (int32_t i = 0; i < count; ++i) {
    char name[DERVO_DEVICE_NAME_MAX] = {};
    if (!DervoGetDeviceName(static_cast<uint32_t>(i), name)) continue;  // gone since the count
    names.emplace_back(name, strnlen(name, sizeof name));
  }
  return names;
}

Json DevicesJson(const std::vector<std::string>& names) {
  Json list = Json::Array();
  for (const std::string& name : names) list.Push(name);
  Json json = Json::Object();
  json.Set("devices", std::move(list));
  return json;
}

}  // namespace dervo::app
