/* SPDX-License-Identifier: MIT */
// Heap allocations, counted: the benchmark binaries replace the global
// operator new, so a benchmark can say how many blocks one call takes.
#pragma once

#include <cstdint>

namespace dervo::bench {

// Blocks allocated with operator new since the process started.
uint64_t AllocationCount();

template <typename Call>
uint64_t CountAllocations(Call&& call) {
  const uint64_t before = AllocationCount();
  call();
  return AllocationCount() - before;
}

}  // namespace dervo::bench
