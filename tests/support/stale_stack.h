/* SPDX-License-Identifier: MIT */
// Stale bytes on the stack, for the tests of a transport that reports more
// bytes than it wrote: what lies in a buffer before a read must not reach the
// host, and with the stack painted first two runs can tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dervo::test {

// Leaves `pattern` in the `kSize` bytes of stack below the caller, where the
// buffers of the next call will lie. The empty asm reads the bytes, so the
// stores stay.
template <size_t kSize = 64 * 1024>
[[gnu::noinline]] void LeaveStaleBytes(uint8_t pattern) {
  uint8_t area[kSize];
  std::memset(area, pattern, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

}  // namespace dervo::test
