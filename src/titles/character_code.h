/* SPDX-License-Identifier: MIT */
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
#include "codec/title_codec.h"

namespace dervo {

// The code of the disc title entry of `width` (entry 0 half-width, entry 1
// full-width). A read gives 0xFF when the block holds no code; an answer too
// short to hold byte 7 fails, with no code of its own.
bool ReadCharacterCode(DeviceHandle handle, uint8_t& code, TitleWidth width);
bool WriteCharacterCode(DeviceHandle handle, uint8_t code, TitleWidth width);

}  // namespace dervo
