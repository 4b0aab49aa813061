/* SPDX-License-Identifier: MIT */
// The boundary to the USB transport library: the seven HaluUsb* functions,
// with the one rule the library adds: no count is trusted beyond the buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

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
// Into a buffer of the library's own (a status record, an answer), zeroed
// before the call: a transport that reports more bytes than it wrote leaves
// zeros there, never what the buffer held before (another answer, or whatever
// lay on the stack). After a failure it holds zeros or what the transport
// wrote, which nobody reads.
inline uint32_t TransportReceiveOwn(DeviceHandle handle, uint32_t request, uint8_t* buffer, uint32_t length,
                                    uint32_t* received) {
  std::memset(buffer, 0, length);
  uint32_t count = 0;
  const uint32_t result = HaluUsbControlRecive(handle, request, buffer, length, &count);
  if (result == 0 || count > length) return 0;
  *received = count;
  return result;
}

// The same into a buffer of the host's: the transport writes into one of the
// library's own, zeros before the call, and the `length` bytes reach `buffer`
// only when the transfer succeeded; after a failure it holds what it held.
inline uint32_t TransportReceive(DeviceHandle handle, uint32_t request, uint8_t* buffer, uint32_t length,
                                 uint32_t* received) {
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE];
  std::vector<uint8_t> larger;  // only a Vcom read asks for more than an answer
  uint8_t* own = answer;
  if (length > sizeof answer) {
    larger.resize(length);
    own = larger.data();
  } else {
    std::memset(answer, 0, length);
  }
  uint32_t count = 0;
  const uint32_t result = HaluUsbControlRecive(handle, request, own, length, &count);
  if (result == 0 || count > length) return 0;
  if (length > 0) std::memcpy(buffer, own, length);
  *received = count;
  return result;
}

}  // namespace dervo
