// Frames written as hex in tests ("00 18 08 10 18 01 01 00"): anything but a
// hex digit separates, two digits make a byte.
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
