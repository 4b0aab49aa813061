/* SPDX-License-Identifier: MIT */
// The host's buffers in a fuzz run: each lies between two guard areas, which
// AddressSanitizer poisons when it is there, so a write (or read) past either
// end is caught at the instruction; without it the guards are compared after
// the run. Regions the library must never write (the reserved words of the
// records) are checked against the fill pattern they started with. Under
// memcheck every byte of every buffer must be defined after the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dervo::fuzz {

class HostBuffers {
 public:
  static constexpr size_t kGuardSize = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  static constexpr uint8_t kFillByte = 0xCB;

  HostBuffers() = default;
  HostBuffers(const HostBuffers&) = delete;
  HostBuffers& operator=(const HostBuffers&) = delete;
  ~HostBuffers();

  // An output buffer of `size` bytes filled with kFillByte.
  uint8_t* Out(const char* what, size_t size);
  template <typename T>
  T* Out(const char* what) {
    return reinterpret_cast<T*>(Out(what, sizeof(T)));
  }
  // An input buffer holding exactly `bytes`, and a zero after them when
  // `terminate` (a host string).
  uint8_t* In(const char* what, const std::vector<uint8_t>& bytes, bool terminate);
  // `size` bytes at `at`, inside a buffer of this run, must keep kFillByte.
  void Untouched(const void* at, size_t size, const char* what);

  // An empty text when every guard and untouched region holds and no buffer
  // holds an undefined byte, else what broke.
  std::string Check() const;

  // The bytes of a buffer as they are now, without its guards.
  struct Contents {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Every buffer of this run, in the order they were made.
  std::vector<Contents> Buffers() const;

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> storage;
    size_t size;
    const char* what;
  };
  struct Region {
    const uint8_t* at;
    size_t size;
    const char* what;
  };
  uint8_t* Add(const char* what, size_t size);

  std::vector<Block> blocks_;
  std::vector<Region> untouched_;
};

}  // namespace dervo::fuzz
