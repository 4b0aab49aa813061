/* SPDX-License-Identifier: MIT */
// The sim backend: simulated recorders named "sim:FILE" (a disc file) and
// "sim:" (the demo disc in memory). Enumeration lists only the names that
// DERVO_SIM holds (separated by ';'): a simulated recorder appears only where
// it was asked for, never in place of a real one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "usb/backend.h"

namespace dervo::usb::sim {

inline constexpr const char* kNamePrefix = "sim:";

std::unique_ptr<Backend> MakeBackend();
// The simulated recorders DERVO_SIM names, in its order.
std::vector<std::string> NamesFromEnvironment();

}  // namespace dervo::usb::sim
