/* SPDX-License-Identifier: MIT */
// Writes USB captures of either link type (220 as usbmon records, 249 as
// USBPcap records) from a list of control transfers, so that replays are
// tested without a capture taken on another machine.
#pragma once

#include <string>
#include <vector>

#include "usb/replay/capture_reader.h"

namespace dervo::test {

// False when the file cannot be written.
bool WriteCapture(const std::string& path, int linkType, const std::vector<usb::replay::CapturedTransfer>& transfers);

}  // namespace dervo::test
