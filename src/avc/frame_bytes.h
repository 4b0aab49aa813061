/* SPDX-License-Identifier: MIT */
// The bytes of a command record's operands or data. Up to Inline of them live
// in the record itself, so that a command's records, which live on the stack,
// take no heap block; a longer run (none of the library's own frames has one)
// takes one block of its own. New bytes are zero.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ranges>

namespace dervo {

// A frame's pieces are a few bytes each: copied in a loop, they cost less than
// a call of memcpy.
inline void CopyFrameBytes(uint8_t* to, const uint8_t* from, size_t count) {
  if (count > 32) {
    std::memcpy(to, from, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

template <size_t Inline>
class FrameBytes {
 public:
  // The inline bytes past size() are never read, so none is written ahead:
  // a record does not clear 512 bytes it may never use.
  // cppcheck-suppress uninitMemberVar
  FrameBytes() = default;
  // cppcheck-suppress uninitMemberVar
  explicit FrameBytes(size_t count) { resize(count); }
  // cppcheck-suppress uninitMemberVar
  FrameBytes(const uint8_t* bytes, size_t count) { Append(bytes, count); }
  // cppcheck-suppress uninitMemberVar
  FrameBytes(std::initializer_list<uint8_t> bytes) { Append(bytes.begin(), bytes.size()); }
  // Any other run of bytes, a std::vector say.
  template <std::ranges::contiguous_range Run>
  // cppcheck-suppress uninitMemberVar
  FrameBytes(const Run& run)  // NOLINT(google-explicit-constructor): stands in for a vector
      requires(std::same_as<std::ranges::range_value_t<Run>, uint8_t> && !std::same_as<Run, FrameBytes>) {
    Append(std::ranges::data(run), std::ranges::size(run));
  }
  // cppcheck-suppress uninitMemberVar
  FrameBytes(const FrameBytes& other) { Assign(other.data(), other.size()); }
  // cppcheck-suppress operatorEqVarError
  FrameBytes& operator=(const FrameBytes& other) {
    if (this != &other) Assign(other.data(), other.size());
    return *this;
  }
  FrameBytes(FrameBytes&& other) noexcept { Take(other); }
  FrameBytes& operator=(FrameBytes&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }
  ~FrameBytes() = default;

  void resize(size_t count) {
    if (count > Capacity()) Grow(count);
    if (count > size_) std::memset(data() + size_, 0, count - size_);
    size_ = count;
  }
  void push_back(uint8_t byte) { Append(&byte, 1); }
  void Append(const uint8_t* bytes, size_t count) {
    const size_t at = size_;
    if (at + count > Capacity()) Grow(std::max(at + count, 2 * Capacity()));
    CopyFrameBytes(data() + at, bytes, count);
    size_ = at + count;
  }

  uint8_t* data() { return heap_ != nullptr ? heap_.get() : inline_; }
  const uint8_t* data() const { return heap_ != nullptr ? heap_.get() : inline_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  const uint8_t& operator[](size_t i) const { return data()[i]; }

 private:
  size_t Capacity() const { return heap_ != nullptr ? capacity_ : Inline; }
  void Grow(size_t capacity) {
    auto block = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (size_ > 0) std::memcpy(block.get(), data(), size_);
    heap_ = std::move(block);
    capacity_ = capacity;
  }
  void Assign(const uint8_t* bytes, size_t count) {
    size_ = 0;
    Append(bytes, count);
  }
  void Take(FrameBytes& other) {
    if (other.heap_ != nullptr) {
      heap_ = std::move(other.heap_);
      capacity_ = other.capacity_;
    } else {
      heap_.reset();
      CopyFrameBytes(inline_, other.inline_, other.size_);
    }
    size_ = other.size_;
    other.size_ = 0;
  }

  uint8_t inline_[Inline];
  std::unique_ptr<uint8_t[]> heap_;
  size_t capacity_ = 0;  // of the heap block
  size_t size_ = 0;
};

}  // namespace dervo
