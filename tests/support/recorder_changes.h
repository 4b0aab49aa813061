// SPDX-License-Identifier: MIT
// The transport's wait for the next change of the recorder list, as the
// hot-plug tests call it: the kind of change and the recorder's name.
#pragma once

#include <cstdint>
#include <string>

#include "DervoUSB.h"

namespace dervo::test {

// Far longer than the transport's second between two looks at the list;
// only a change that never comes waits this long.
constexpr uint32_t kNeverMs = 20000;

struct Change {
  uint32_t kind = DERVO_USB_CHANGE_NONE;
  std::string name;
};

inline Change WaitForChange(uint32_t& sequence, uint32_t timeoutMs = kNeverMs) {
  char name[DERVO_DEVICE_NAME_MAX] = {};
  const uint32_t kind = HaluUsbWaitForChange(&sequence, timeoutMs, name, sizeof name);
  return {kind, name};
}

}  // namespace dervo::test
