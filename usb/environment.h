/* SPDX-License-Identifier: MIT */
// The settings the transport reads from the environment (DERVO_SIM,
// DERVO_USB_TRACE, DERVO_USB_IDS), as the system holds them at the time of
// the call. Every one of them is read through EnvironmentValue.
#pragma once

#include <optional>
#include <string>

namespace dervo::usb {

// nullopt when `name` is not set. A process that runs with raised privileges
// (setuid, setgid, or capabilities gained at exec) sees none of them: they
// come from the user who started it, and a trace path or a disc file named
// there would be opened with the privileges of the program's owner. On
// Windows this is the process's own environment, not the C runtime's copy of
// it, which misses what a host set with SetEnvironmentVariable or through a C
// runtime of its own, read as UTF-16 and given as UTF-8.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace dervo::usb
