#include "avc/descriptor.h"

#include "avc/command.h"

namespace dervo {

// Each answer must be as long as its command and carry its opcode; its operands
// are not looked at.

bool OpenListDescriptor(DeviceHandle handle, uint8_t subfunction, uint16_t listId) {
  return Transact(handle, AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpOpenDescriptor,
                                              {0x10, HighByte(listId), LowByte(listId), subfunction, 0x00}));
}

bool OpenStatusDescriptor(DeviceHandle handle, uint8_t subfunction) {
  return Transact(handle,
                  AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpOpenDescriptor, {0x80, 0x00, subfunction, 0x00}));
}

bool OpenIdentifierDescriptor(DeviceHandle handle, uint8_t subfunction) {
  return Transact(handle,
                  AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpOpenDescriptor, {0x00, subfunction, 0x00}));
}

}  // namespace dervo
