// The bytes of a command record's operands or data. Up to Inline of them live
// in the record itself, so that a command's records, which live on the stack,
// take no heap block; a longer run (none of the library's own frames has one)
// takes one block of its own. New bytes are zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dervo {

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
    if (count > 0) std::memcpy(data() + at, bytes, count);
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
      if (other.size_ > 0) std::memcpy(inline_, other.inline_, other.size_);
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
