// One AV/C exchange over the control pipe: the 4-byte status record, the
// pending answer, INTERIM answers, and a stale answer cleared before a send.
//
// Status record (request 0x01):
//   byte 0   zero when nothing waits to be read
//   byte 1   0x00 nothing ready, 0x81 an answer waits, 0xFF accepted; others fail
//   byte 2-3 announced answer length, low byte first
#pragma once

#include <cstddef>
#include <cstdint>

#include "DervoUSB.h"

namespace dervo {

inline constexpr size_t kResponseMax = 512;
inline constexpr uint32_t kPollIntervalMs = 5;
// Bounds of the two loops: the recorder announcing nothing, and INTERIM
// answers going on. Either ends in a failed read.
inline constexpr uint64_t kPollLimitMs = 15000;
inline constexpr uint64_t kInterimLimitMs = 60000;

inline constexpr uint8_t kStatusNothingReady = 0x00;
inline constexpr uint8_t kStatusResponseWaits = 0x81;
inline constexpr uint8_t kStatusAccepted = 0xFF;
inline constexpr uint8_t kResponseInterim = 0x0F;

struct StatusPoller {
  DeviceHandle handle = 0;
  uint8_t status = 0;
  uint32_t length = 0;
};

bool ReadStatus(StatusPoller& poller);
bool PollStatus(StatusPoller& poller, uint32_t& length);
// Each reads into a buffer of kResponseMax bytes.
bool ReadResponse(DeviceHandle handle, uint8_t* buffer, uint32_t& received);
bool ReadFinalResponse(DeviceHandle handle, uint8_t* buffer, uint32_t& received);
bool DrainStaleResponse(DeviceHandle handle);

}  // namespace dervo
