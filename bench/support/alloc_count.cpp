// SPDX-License-Identifier: MIT
#include "alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace dervo::bench {
namespace {
std::atomic<uint64_t> gAllocations{0};

void* Allocate(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  const auto alignment = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return block;
  throw std::bad_alloc();
}
}  // namespace

uint64_t AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }

}  // namespace dervo::bench

// The array and nothrow forms of the standard library call these two.
void* operator new(std::size_t size) { return dervo::bench::Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return dervo::bench::AllocateAligned(size, align); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
