// SPDX-License-Identifier: MIT
#include "avc/descriptor.h"

#include "avc/command.h"

namespace dervo {

// 00 18 08 | 10 ih il or 80 00 or 00 specifier | ss sub-function | 00 reserved.
// The answer's operands are not looked at.
bool OpenDescriptor(DeviceHandle handle, const Descriptor& descriptor, uint8_t subfunction) {
  return Transact(handle, AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpOpenDescriptor,
                                              {descriptor.Specifier(), subfunction, 0x00}));
}

}  // namespace dervo
