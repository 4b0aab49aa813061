#include "avc/descriptor.h"

#include "avc/command.h"

namespace dervo {
namespace {

// The answer must be as long as the command and carry its opcode; its
// operands are not looked at.
bool Open(DeviceHandle handle, const AvcCommand& request) {
  AvcCommand answer = AvcCommand::ExpectedAnswer(request);
  return Transact(handle, request, answer);
}

}  // namespace

bool OpenListDescriptor(DeviceHandle handle, uint8_t subfunction, uint16_t listId) {
  return Open(handle, AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpOpenDescriptor,
                                          {0x10, HighByte(listId), LowByte(listId), subfunction, 0x00}));
}

bool OpenStatusDescriptor(DeviceHandle handle, uint8_t subfunction) {
  return Open(handle,
              AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpOpenDescriptor, {0x80, 0x00, subfunction, 0x00}));
}

bool OpenIdentifierDescriptor(DeviceHandle handle, uint8_t subfunction) {
  return Open(handle, AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpOpenDescriptor, {0x00, subfunction, 0x00}));
}

}  // namespace dervo
