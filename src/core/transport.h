// The boundary to the USB transport library: the seven HaluUsb* functions,
// with the one rule the library adds: no count is trusted beyond the buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "DervoUSB.h"

namespace dervo {

// Control request codes on the pipe.
inline constexpr uint32_t kRequestAvcCommand = DERVO_REQUEST_AVC_COMMAND;
inline constexpr uint32_t kRequestAvcResponse = DERVO_REQUEST_AVC_RESPONSE;
inline constexpr uint32_t kRequestStatus = DERVO_REQUEST_STATUS;
inline constexpr uint32_t kRequestVcom = DERVO_REQUEST_VCOM;

inline uint32_t TransportSend(DeviceHandle handle, uint32_t request, const uint8_t* buffer, uint32_t length) {
  return HaluUsbControlSend(handle, request, buffer, length);
}

// The transport's result, or 0 when it claims more bytes than were asked for.
//
// The `length` bytes offered are zeros before the transport writes into them:
// a transport that reports more bytes than it wrote leaves zeros there, never
// what the buffer held before (another answer, or whatever lay on the stack).
inline uint32_t TransportReceive(DeviceHandle handle, uint32_t request, uint8_t* buffer, uint32_t length,
                                 uint32_t* received) {
  std::memset(buffer, 0, length);
  uint32_t count = 0;
  const uint32_t result = HaluUsbControlRecive(handle, request, buffer, length, &count);
  if (result == 0 || count > length) return 0;
  *received = count;
  return result;
}

}  // namespace dervo
