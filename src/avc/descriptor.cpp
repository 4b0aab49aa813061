// SPDX-License-Identifier: MIT
#include "avc/descriptor.h"

#include "avc/command.h"

namespace dervo {

// 00 18 08 | 10 ih il or 80 00 or 00 specifier | ss sub-function | 00 reserved.
// The answer's operands are not looked at.
bool OpenDescriptor(DeviceHandle handle, const Descriptor& descriptor, uint8_t subfunction) {
  // Put together in place: at most 8 bytes, the specifier's 1 to 3 among them
  // (what lies past a shorter one is overwritten).
  std::array<uint8_t, 8> frame{kCtypeControl,       kDiscSubunit,        kOpOpenDescriptor,
                               descriptor.bytes[0], descriptor.bytes[1], descriptor.bytes[2]};
  const size_t at = 3u + descriptor.size;
  frame[at] = subfunction;
  frame[at + 1] = 0x00;
  return Transact(handle, FrameView(frame.data(), at + 2));
}

}  // namespace dervo
