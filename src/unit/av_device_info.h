/* SPDX-License-Identifier: MIT */
// The text the recorder keeps in the manufacturer-dependent part of its disc
// subunit's identifier descriptor, with the two numbers that go with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// The text of the `length` descriptor bytes at `data`, at most
// kDeviceTextSize bytes of it, or the empty text when the descriptor is
// malformed. Reads nothing at or beyond data[length].
std::span<const uint8_t> DeviceText(const uint8_t* data, uint16_t length);
// That text into `info`, byte for byte, zeros after it.
void ExtractDeviceText(const uint8_t* data, uint16_t length, IdentifierInfo& info);
// A text as the export hands it out: the kDeviceTextSize bytes at `out` hold
// its bytes up to its first zero byte, then zeros.
void CopyDeviceTextOut(std::span<const uint8_t> text, char* out);
// Reads the whole identifier descriptor and copies its text out to `text`
// (CopyDeviceTextOut); true when the answer passed the check, and only then
// is `text` written.
bool ReadIdentifierDescriptor(DeviceHandle handle, char* text);

}  // namespace dervo
