// SPDX-License-Identifier: MIT
#include "hex.h"

#include <cstdio>

namespace dervo::test {

// Digits pair up across separators, so "1 2" is the single byte 12. A last digit without a partner
// is dropped: "00 1" gives only 00.
std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return bytes;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  // Room for a space, two digits and the terminator.
  char buf[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += buf;
  }
  return text;
}

}  // namespace dervo::test
