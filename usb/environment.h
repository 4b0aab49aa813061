// The settings the transport reads from the environment (DERVO_SIM,
// DERVO_USB_TRACE), as the system holds them at the time of the call.
#pragma once

#include <optional>
#include <string>

namespace dervo::usb {

// nullopt when `name` is not set. On Windows this is the process's own
// environment, not the C runtime's copy of it, which misses what a host set
// with SetEnvironmentVariable or through a C runtime of its own.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace dervo::usb
