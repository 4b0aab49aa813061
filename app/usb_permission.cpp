// SPDX-License-Identifier: MIT
#include "app/usb_permission.h"

#include <cstdio>

namespace dervo::app {

// Builds the Linux device node path from a usb:BUS:ADDR name, as usb:1:5 gives
// /dev/bus/usb/001/005, and asks mayOpen about it.
std::string UsbPermissionHint(const std::string& name, bool (*mayOpen)(const char* path)) {
  unsigned bus = 0, address = 0;
  char rest = 0;
  // The trailing %c catches leftovers: usb:1:5x converts three fields, not two, and so gets no
  // hint.
  if (std::sscanf(name.c_str(), "usb:%u:%u%c", &bus, &address, &rest) != 2 || bus > 999 || address > 999) return "";
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", bus, address);
  if (mayOpen(path)) return "";
  return std::string("no permission to open ") + path +
         ": install packaging/udev/70-dervo.rules with your recorder's IDs in /etc/udev/rules.d, reload the rules "
         "and plug the recorder in again (see \"Using a real recorder on Linux\" in the README)";
}

}  // namespace dervo::app
