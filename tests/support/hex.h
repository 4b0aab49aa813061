/* SPDX-License-Identifier: MIT */
// Frames in tests are written in hex: "00 18 08 10". Anything but a hex digit
// separates; the text form is upper case, one space between bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dervo::test {

std::vector<uint8_t> Bytes(std::string_view hex);
std::string Hex(const uint8_t* bytes, size_t count);
inline std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

}  // namespace dervo::test
