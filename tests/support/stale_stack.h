// Stale bytes on the stack, for the tests of a transport that reports more
// bytes than it wrote: what lies in a buffer before a read must not reach the
// host, and with the stack painted first two runs can tell.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dervo::test {

// Leaves `pattern` in the 64 KiB of stack below the caller, where the buffers
// of the next call will lie.
[[gnu::noinline]] inline void LeaveStaleBytes(uint8_t pattern) {
  volatile uint8_t area[64 * 1024];
  for (size_t i = 0; i < sizeof area; ++i) area[i] = pattern;
}

}  // namespace dervo::test
