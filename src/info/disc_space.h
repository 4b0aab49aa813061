/* SPDX-License-Identifier: MIT */
// The format the recorder is set to record in, and the room left on the disc.
// Each command returns true on success and writes its outputs only then.
#pragma once

#include <cstdint>

#include "DervoAPI.h"

namespace dervo {

// The format code and mono byte of the recording format (see
// recording_format.h), and the recorder's mode word.
bool ReadRecordingMode(DeviceHandle handle, uint8_t& formatCode, uint8_t& monoByte, uint16_t& modeWord);
// discSpace and freeSpace of `info`, in frames; the reserved words are not touched.
bool ReadCapacityBlock(DeviceHandle handle, DeviceInfo& info);

}  // namespace dervo
