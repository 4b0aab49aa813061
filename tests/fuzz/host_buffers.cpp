// SPDX-License-Identifier: MIT
#include "host_buffers.h"

#include <algorithm>
#include <cstring>

#include "defined_bytes.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature and GCC defines __SANITIZE_ADDRESS__. The first test is
// nested because a preprocessor without __has_feature cannot parse a call to it.
#define DERVO_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DERVO_FUZZ_ASAN 1
#endif

#ifdef DERVO_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#define DERVO_POISON(at, size)   ASAN_POISON_MEMORY_REGION(at, size)
#define DERVO_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define DERVO_POISON(at, size)   ((void)(at), (void)(size))
#define DERVO_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace dervo::fuzz {

// Runs before blocks_ is destroyed, so the memory goes back to the allocator with no poison left
// on it.
HostBuffers::~HostBuffers() {
  for (Block& block : blocks_) DERVO_UNPOISON(block.storage.get(), block.size + 2 * kGuardSize);
}

// For 100 bytes the block is 228 long: the front guard at 0, the buffer at 64, the rear guard at
// 164. Moving the block into the vector moves the owning pointer and not the bytes, so buffers
// handed out earlier stay valid as the vector grows.
uint8_t* HostBuffers::Add(const char* what, size_t size) {
  Block block{std::make_unique<uint8_t[]>(size + 2 * kGuardSize), size, what};
  uint8_t* base = block.storage.get();
  std::memset(base, kGuardByte, kGuardSize);
  std::memset(base + kGuardSize + size, kGuardByte, kGuardSize);
  DERVO_POISON(base, kGuardSize);
  DERVO_POISON(base + kGuardSize + size, kGuardSize);
  blocks_.push_back(std::move(block));
  return base + kGuardSize;
}

uint8_t* HostBuffers::Out(const char* what, size_t size) {
  uint8_t* buffer = Add(what, size);
  std::memset(buffer, kFillByte, size);
  return buffer;
}

uint8_t* HostBuffers::In(const char* what, const std::vector<uint8_t>& bytes, bool terminate) {
  uint8_t* buffer = Add(what, bytes.size() + (terminate ? 1 : 0));
  std::copy(bytes.begin(), bytes.end(), buffer);
  if (terminate) buffer[bytes.size()] = 0;
  return buffer;
}

// Keeps the pointer and the name without copying them. The region must already hold kFillByte, as
// a buffer from Out does.
void HostBuffers::Untouched(const void* at, size_t size, const char* what) {
  untouched_.push_back({static_cast<const uint8_t*>(at), size, what});
}

std::string HostBuffers::Check() const {
  const auto intact = [](const uint8_t* at, size_t size, uint8_t byte) {
    return std::all_of(at, at + size, [byte](uint8_t b) { return b == byte; });
  };
  for (const Block& block : blocks_) {
    const uint8_t* base = block.storage.get();
    // The guards have to be readable while they are compared. They are poisoned again before any
    // return, so the buffers stay guarded after a check.
    DERVO_UNPOISON(base, kGuardSize);
    DERVO_UNPOISON(base + kGuardSize + block.size, kGuardSize);
    const bool before = intact(base, kGuardSize, kGuardByte);
    const bool after = intact(base + kGuardSize + block.size, kGuardSize, kGuardByte);
    DERVO_POISON(base, kGuardSize);
    DERVO_POISON(base + kGuardSize + block.size, kGuardSize);
    if (!before) return std::string("written before the start of ") + block.what;
    if (!after) return std::string("written past the end of ") + block.what;
    if (!Defined(base + kGuardSize, block.size)) return std::string(block.what) + " holds undefined bytes";
  }
  for (const Region& region : untouched_) {
    if (!intact(region.at, region.size, kFillByte)) return std::string("written: ") + region.what;
  }
  return {};
}

// Copies the bytes, so the contents of one run can be compared after the buffers are gone.
std::vector<HostBuffers::Contents> HostBuffers::Buffers() const {
  std::vector<Contents> buffers;
  buffers.reserve(blocks_.size());
  for (const Block& block : blocks_) {
    const uint8_t* at = block.storage.get() + kGuardSize;
    buffers.push_back({block.what, std::vector<uint8_t>(at, at + block.size)});
  }
  return buffers;
}

}  // namespace dervo::fuzz
