/* SPDX-License-Identifier: MIT */
// One AV/C exchange over the control pipe: the 4-byte status record, the
// pending answer, INTERIM answers, and a stale answer cleared before a send.
//
// The status record is laid out in DervoUSB.h; a status code other than its
// three fails the read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DervoUSB.h"

namespace dervo {

inline constexpr size_t kResponseMax = DERVO_ANSWER_BUFFER_SIZE;
inline constexpr uint32_t kStatusRecordSize = DERVO_STATUS_RECORD_SIZE;
inline constexpr uint32_t kPollIntervalMs = 5;
// Bounds of the two loops: the recorder announcing nothing, and INTERIM
// answers going on. Either ends in a failed read.
inline constexpr uint64_t kPollLimitMs = 15000;
inline constexpr uint64_t kInterimLimitMs = 60000;

inline constexpr uint8_t kStatusNothingReady = DERVO_STATUS_NOTHING_READY;
inline constexpr uint8_t kStatusResponseWaits = DERVO_STATUS_ANSWER_WAITS;
inline constexpr uint8_t kStatusAccepted = DERVO_STATUS_ACCEPTED;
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
