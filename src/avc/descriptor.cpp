#include "avc/descriptor.h"

#include "avc/command.h"

namespace dervo {

// 00 18 08 | 10 ih il or 80 00 or 00 specifier | ss sub-function | 00 reserved.
// The answer's operands are not looked at.
bool OpenDescriptor(DeviceHandle handle, const Descriptor& descriptor, uint8_t subfunction) {
  // Put together in place: at most 8 bytes, the specifier's 1 to 3 among them.
  std::array<uint8_t, 8> frame{kCtypeControl, kDiscSubunit, kOpOpenDescriptor};
  size_t size = 3;
  for (const uint8_t byte : descriptor.Specifier()) frame[size++] = byte;
  frame[size++] = subfunction;
  frame[size++] = 0x00;
  return Transact(handle, FrameView(frame.data(), size));
}

}  // namespace dervo
