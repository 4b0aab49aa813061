// The character code of a disc title entry: one byte in the entry's
// character-code block, passed through uninterpreted.
//
// The block, read from address 0:
//   bytes 0-5  header, not examined
//   byte 6     0x80 when a character code is present
//   byte 7     the character code
// WRITE addresses count from byte 6.
#pragma once

#include <cstdint>

#include "DervoUSB.h"

namespace dervo {

// 0xFF when the block holds no code. An answer too short to hold byte 7
// fails, with no code of its own.
bool ReadCharacterCode(DeviceHandle handle, uint8_t& code, uint32_t halfWidth);
// width kTitleWidthHalf writes the half-width entry's code, any other the
// full-width entry's.
bool WriteCharacterCode(DeviceHandle handle, uint8_t code, uint16_t width);

}  // namespace dervo
