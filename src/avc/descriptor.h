// OPEN DESCRIPTOR (opcode 0x08): the recorder's lists must be opened before
// they are read or written and closed afterwards. Whether one is open is the
// recorder's state; the library keeps no record of it.
#pragma once

#include <array>
#include <cstdint>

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

// 00 18 08 10 ih il ss 00
bool OpenListDescriptor(DeviceHandle handle, uint8_t subfunction, uint16_t listId);
// 00 18 08 80 00 ss 00
bool OpenStatusDescriptor(DeviceHandle handle, uint8_t subfunction);
// 00 18 08 00 ss 00
bool OpenIdentifierDescriptor(DeviceHandle handle, uint8_t subfunction);

inline bool ReadOpenList(DeviceHandle h, uint16_t id) { return OpenListDescriptor(h, kSubfunctionReadOpen, id); }
inline bool WriteOpenList(DeviceHandle h, uint16_t id) { return OpenListDescriptor(h, kSubfunctionWriteOpen, id); }
inline bool CloseList(DeviceHandle h, uint16_t id) { return OpenListDescriptor(h, kSubfunctionClose, id); }
inline bool ReadOpenStatus(DeviceHandle h) { return OpenStatusDescriptor(h, kSubfunctionReadOpen); }
inline bool CloseStatus(DeviceHandle h) { return OpenStatusDescriptor(h, kSubfunctionClose); }
inline bool ReadOpenIdentifier(DeviceHandle h) { return OpenIdentifierDescriptor(h, kSubfunctionReadOpen); }
inline bool CloseIdentifier(DeviceHandle h) { return OpenIdentifierDescriptor(h, kSubfunctionClose); }

}  // namespace dervo
