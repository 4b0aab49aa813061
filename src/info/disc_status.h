/* SPDX-License-Identifier: MIT */
// Is a disc loaded, how many tracks does it hold, is it write-protected.
// Each command returns true on success and writes its result only then.
#pragma once

#include <cstdint>

#include "DervoUSB.h"

namespace dervo {

// 1 when a disc is loaded, else 0 (bit 0x40 of the status descriptor's byte 6).
bool ReadDiscPresence(DeviceHandle handle, uint32_t& present);
// 0 to 65535, from the track list's info block.
bool ReadTrackCount(DeviceHandle handle, uint32_t& count);
// 1 when the disc is write-protected, else 0 (bit 0x40 of byte 0x0B of list 0x1000).
bool ReadWriteProtect(DeviceHandle handle, uint32_t& isProtected);

}  // namespace dervo
