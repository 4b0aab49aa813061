// SPDX-License-Identifier: MIT
#include "simulator/wire.h"

#include <algorithm>

namespace dervo::sim {
namespace {

std::optional<uint32_t> FromBcd(uint8_t b) {
  if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
  return (b >> 4) * 10u + (b & 0x0F);
}

}  // namespace

bool IsList(DescriptorId id) { return std::find(std::begin(kLists), std::end(kLists), id) != std::end(kLists); }

bool IsTrackList(DescriptorId id) {
  return id == DescriptorId::kTracks || id == DescriptorId::kHalfWidthTitles || id == DescriptorId::kFullWidthTitles;
}

bool IsTitleList(DescriptorId id) {
  return id == DescriptorId::kDiscTitles || id == DescriptorId::kHalfWidthTitles ||
         id == DescriptorId::kFullWidthTitles;
}

uint8_t Bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

void Put16(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

void Append16(Bytes& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

void AppendLongTime(Bytes& bytes, uint32_t frames) {
  const SplitTime t = SplitFrames(frames);
  const uint32_t hours = std::min<uint32_t>(t.seconds / 3600, 9999);
  bytes.push_back(Bcd(hours / 100));
  bytes.push_back(Bcd(hours % 100));
  bytes.push_back(Bcd(t.seconds / 60 % 60));
  bytes.push_back(Bcd(t.seconds % 60));
  bytes.push_back(Bcd(t.frames));
}

Bytes InfoBlock(uint16_t type, const Bytes& fields) {
  Bytes block;
  block.reserve(6 + fields.size());
  Append16(block, static_cast<uint32_t>(4 + fields.size()));
  Append16(block, type);
  Append16(block, static_cast<uint32_t>(fields.size()));
  block.insert(block.end(), fields.begin(), fields.end());
  return block;
}

std::optional<uint64_t> TimeCodeMs(const uint8_t* tc) {
  // Bit 7 of the hours marks a negative time.
  if (tc[0] & 0x80) return std::nullopt;
  const auto h = FromBcd(tc[0]), m = FromBcd(tc[1]), s = FromBcd(tc[2]), f = FromBcd(tc[3]);
  if (!h || !m || !s || !f || *m > 59 || *s > 59) return std::nullopt;
  return ((uint64_t{*h} * 60 + *m) * 60 + *s) * 1000 + uint64_t{*f} * 12;
}

}  // namespace dervo::sim
