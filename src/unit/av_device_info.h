/* SPDX-License-Identifier: MIT */
// The text the recorder keeps in the manufacturer-dependent part of its disc
// subunit's identifier descriptor, with the two numbers that go with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DervoAPI.h"

namespace dervo {

inline constexpr size_t kDeviceTextSize = DERVO_DEVICE_TEXT_SIZE;
inline constexpr uint32_t kDeviceNumber1 = 16;
inline constexpr uint32_t kDeviceNumber2 = 1;

struct IdentifierInfo {
  uint8_t text[kDeviceTextSize] = {};  // byte for byte as the recorder holds it, zeros after
  uint32_t number1 = kDeviceNumber1;
  uint32_t number2 = kDeviceNumber2;
};

// Reads the whole identifier descriptor and extracts its text into `info`;
// true when the answer passed the check.
bool ReadIdentifierDescriptor(DeviceHandle handle, IdentifierInfo& info);
// The text of the `length` descriptor bytes at `data`, or the empty text when
// the descriptor is malformed. Reads nothing at or beyond data[length].
void ExtractDeviceText(const uint8_t* data, uint16_t length, IdentifierInfo& info);

}  // namespace dervo
