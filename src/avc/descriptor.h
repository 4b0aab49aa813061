/* SPDX-License-Identifier: MIT */
// OPEN DESCRIPTOR (opcode 0x08): the recorder's lists must be opened before
// they are read or written and closed afterwards. Whether one is open is the
// recorder's state; the library keeps no record of it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "DervoUSB.h"
#include "avc/command.h"

namespace dervo {

inline constexpr uint8_t kOpOpenDescriptor = 0x08;
inline constexpr uint8_t kOpReadInfoBlock = 0x06;
inline constexpr uint8_t kOpWriteInfoBlock = 0x07;
inline constexpr uint8_t kOpReadDescriptor = 0x09;
// A READ DESCRIPTOR or READ INFO BLOCK request ends in FF 00 nn nn aa aa:
// read_result_status, reserved, data_length (00 00: all there is), address.

inline constexpr uint8_t kSubfunctionClose = 0x00;
inline constexpr uint8_t kSubfunctionReadOpen = 0x01;
inline constexpr uint8_t kSubfunctionWriteOpen = 0x03;

inline constexpr uint16_t kListDiscBlocks = 0x1000;
inline constexpr uint16_t kListTracks = 0x1001;
inline constexpr uint16_t kListDiscTitles = 0x1801;
inline constexpr uint16_t kListHalfWidthTitles = 0x1802;
inline constexpr uint16_t kListFullWidthTitles = 0x1803;

// A descriptor specifier that names an entry of a list by its position.
inline constexpr uint8_t kSpecifierListEntry = 0x20;

// 20 10 01 th tl: one track as the entry of the track list at its index.
inline std::array<uint8_t, 5> TrackSpecifier(uint32_t track) {
  const uint16_t index = TrackIndex(track);
  return {kSpecifierListEntry, HighByte(kListTracks), LowByte(kListTracks), HighByte(index), LowByte(index)};
}

// Puts a track's index into a frame at `at`, where a track specifier
// 20 10 01 th tl of the frame ends in th tl.
inline void PutTrack(std::span<uint8_t> frame, size_t at, uint32_t track) {
  const uint16_t index = TrackIndex(track);
  frame[at] = HighByte(index);
  frame[at + 1] = LowByte(index);
}

// A descriptor by its specifier: a list by its ID (10 ih il), the status
// descriptor (80 00) or the disc subunit's identifier descriptor (00).
struct Descriptor {
  std::array<uint8_t, 3> bytes{};
  uint8_t size = 0;

  std::span<const uint8_t> Specifier() const { return {bytes.data(), size}; }
};
constexpr Descriptor ListDescriptor(uint16_t listId) { return {{0x10, HighByte(listId), LowByte(listId)}, 3}; }
inline constexpr Descriptor kStatusDescriptor{{0x80, 0x00}, 2};
inline constexpr Descriptor kIdentifierDescriptor{{0x00}, 1};

// OPEN DESCRIPTOR with a sub-function: 00 18 08 [specifier] ss 00. The answer
// must be as long as the command and carry its opcode.
bool OpenDescriptor(DeviceHandle handle, const Descriptor& descriptor, uint8_t subfunction);

// The brackets every family puts around its reads and writes. Each runs its
// commands in this order and stops at the first that fails, unless it says
// otherwise; each command sets the last error anew.

// Open for reading, read, close. A failed read leaves the descriptor open.
template <typename Read>
bool ReadInOpened(DeviceHandle handle, const Descriptor& descriptor, Read&& read) {
  return OpenDescriptor(handle, descriptor, kSubfunctionReadOpen) && read() &&
         OpenDescriptor(handle, descriptor, kSubfunctionClose);
}

// Open for writing, write, close. A failed write still closes, and fails
// whatever the close says, with the close's last error.
template <typename Write>
bool WriteInOpened(DeviceHandle handle, const Descriptor& descriptor, Write&& write) {
  if (!OpenDescriptor(handle, descriptor, kSubfunctionWriteOpen)) return false;
  if (!write()) {
    OpenDescriptor(handle, descriptor, kSubfunctionClose);
    return false;
  }
  return OpenDescriptor(handle, descriptor, kSubfunctionClose);
}

// The optimistic read: read without opening; only when that fails, open for
// reading and read once more. The descriptor is never closed.
template <typename Read>
bool ReadOpeningOnFailure(DeviceHandle handle, const Descriptor& descriptor, Read&& read) {
  return read() || (OpenDescriptor(handle, descriptor, kSubfunctionReadOpen) && read());
}

// Open for reading, read, close, each sent whatever the one before it said.
template <typename Read>
void ReadInOpenedRegardless(DeviceHandle handle, const Descriptor& descriptor, Read&& read) {
  OpenDescriptor(handle, descriptor, kSubfunctionReadOpen);
  read();
  OpenDescriptor(handle, descriptor, kSubfunctionClose);
}

}  // namespace dervo
