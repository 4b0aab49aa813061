/* SPDX-License-Identifier: MIT */
// What to tell a person whose real recorder cannot be opened for lack of
// permission: the library's C API carries no reason for a failed open, so the
// tool looks at the device node itself.
#pragma once

#include <string>

namespace dervo::app {

// For a usb:BUS:ADDR name whose device node the user may not open
// (`mayOpen` answers for a path), what to say and how to fix it; "" otherwise.
std::string UsbPermissionHint(const std::string& name, bool (*mayOpen)(const char* path));

}  // namespace dervo::app
