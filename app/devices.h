/* SPDX-License-Identifier: MIT */
// The recorders the transport lists, by the names DervoOpen takes.
#pragma once

#include <string>
#include <vector>

#include "app/json.h"

namespace dervo::app {

// Every name the library enumerates now, in its order (real recorders first).
std::vector<std::string> ListDevices();
// {"devices": [...]}: what `dervo --json devices` prints.
Json DevicesJson(const std::vector<std::string>& names);

}  // namespace dervo::app
