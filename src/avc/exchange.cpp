// SPDX-License-Identifier: MIT
#include "avc/exchange.h"

#include <algorithm>
#include <cstring>

#include "DervoAPI.h"
#include "core/busy_gate.h"
#include "core/clock.h"
#include "core/frame.h"
#include "core/transport.h"

namespace dervo {
namespace {

// Every command reads the status twice, before its send and after: the read
// is put in place in each.
inline bool ReadStatusRecord(DeviceHandle handle, uint8_t& status, uint32_t& length) {
  if (handle == 0) return false;
  uint8_t record[kStatusRecordSize];
  uint32_t received = 0;
  if (TransportReceiveOwn(handle, kRequestStatus, record, kStatusRecordSize, &received) == 0 ||
      received != kStatusRecordSize)
    return false;
  const uint8_t code = record[1];
  if (code != kStatusNothingReady && code != kStatusResponseWaits && code != kStatusAccepted) return false;
  status = code;
  length = record[2] + 256u * record[3];
  return true;
}

bool Announced(const StatusPoller& poller) { return poller.length > 0 || poller.status != kStatusNothingReady; }

// The poll after its first status read, which gave lastReadOk.
bool PollOn(StatusPoller& poller, bool lastReadOk, uint32_t& length) {
  // A recorder that keeps announcing nothing is given the transport's own
  // time-out from its first "nothing", no more, and never more than its export
  // has left. An answer announced at once needs no clock.
  uint64_t start = 0;
  bool waited = false;
  for (;;) {
    if (Announced(poller)) {
      length = poller.length;
      return true;
    }
    if (!waited) start = NowMs();
    waited = true;
    SleepMs(kPollIntervalMs);
    if (!lastReadOk) return false;
    if (NowMs() - start >= kPollLimitMs || ExportTimeIsUp()) return false;
    lastReadOk = ReadStatusRecord(poller.handle, poller.status, poller.length);
  }
}

// A failed transfer of the exchange: the code set and the gate given back.
bool TransferFailed() {
  SetLastError(kErrorUsbTransfer);
  GiveBusyGate();
  return false;
}

// ReadResponse and DrainStaleResponse, in place in the exchange's own steps.
inline bool ReadOneResponse(DeviceHandle handle, uint8_t* buffer, uint32_t& received) {
  StatusPoller poller;
  poller.handle = handle;
  // A recorder mostly announces its answer at the first status read, which
  // then needs no poll.
  const bool readOk = ReadStatusRecord(handle, poller.status, poller.length);
  uint32_t announced = poller.length;
  const bool polled = (readOk && Announced(poller)) || PollOn(poller, readOk, announced);
  uint32_t count = 0;
  if (!polled || TransportReceiveOwn(handle, kRequestAvcResponse, buffer, std::min<uint32_t>(announced, kResponseMax),
                                     &count) == 0)
    return TransferFailed();
  received = count;
  // A read of zero bytes counts as INTERIM: the exchange goes on.
  if (count == 0) buffer[0] = kResponseInterim;
  if (buffer[0] != kResponseInterim) GiveBusyGate();
  return true;
}

// The read of a stale answer, which a drain seldom finds.
bool DropStaleAnswer(DeviceHandle handle, uint32_t length) {
  uint8_t scratch[kResponseMax];
  uint32_t count = 0;
  if (TransportReceiveOwn(handle, kRequestAvcResponse, scratch, std::min<uint32_t>(length, kResponseMax), &count) ==
      0) {
    SetLastError(kErrorUsbTransfer);
    return false;
  }
  return true;
}

inline bool Drain(DeviceHandle handle) {
  StatusPoller poller;
  poller.handle = handle;
  if (!ReadStatusRecord(handle, poller.status, poller.length)) {
    SetLastError(kErrorUsbTransfer);
    return false;
  }
  return poller.status != kStatusResponseWaits || DropStaleAnswer(handle, poller.length);
}

}  // namespace

bool ReadStatus(StatusPoller& poller) { return ReadStatusRecord(poller.handle, poller.status, poller.length); }

bool PollStatus(StatusPoller& poller, uint32_t& length) {
  return PollOn(poller, ReadStatusRecord(poller.handle, poller.status, poller.length), length);
}

bool ReadResponse(DeviceHandle handle, uint8_t* buffer, uint32_t& received) {
  return ReadOneResponse(handle, buffer, received);
}

bool ReadFinalResponse(DeviceHandle handle, uint8_t* buffer, uint32_t& received) {
  const uint64_t start = NowMs();
  for (;;) {
    if (!ReadOneResponse(handle, buffer, received)) return false;
    if (buffer[0] != kResponseInterim) return true;
    if (NowMs() - start >= kInterimLimitMs || ExportTimeIsUp()) return TransferFailed();
  }
}

bool DrainStaleResponse(DeviceHandle handle) { return Drain(handle); }

}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoUsbAvcSend(DeviceHandle h, const uint8_t* frame, uint32_t length) {
  return RunExport<uint32_t>(0, [&](ThreadState& thread) -> uint32_t {
    if (frame == nullptr) return 0;
    // An export past its bound sends nothing more; a transfer failed, as far
    // as its host can tell, and the gate is left as it was.
    const uint64_t timeLeftMs = ExportTimeLeftMs(thread);
    if (timeLeftMs == 0) {
      SetLastError(thread, kErrorUsbTransfer);
      return 0;
    }
    if (!TakeBusyGateForSend(thread, timeLeftMs)) {
      if (ExportTimeIsUp(thread)) SetLastError(thread, kErrorUsbTransfer);
      return 0;
    }
    if (!Drain(h)) {
      GiveBusyGate();
      return 0;
    }
    if (ExportTimeIsUp(thread)) {
      SetLastError(thread, kErrorUsbTransfer);
      GiveBusyGate();
      return 0;
    }
    const uint32_t result = TransportSend(h, kRequestAvcCommand, frame, length);
    if (result == 0) {
      SetLastError(thread, kErrorUsbTransfer);
      GiveBusyGate();
    } else {
      // After a good send the gate stays taken until the final answer is read.
      HoldBusyGateFor(thread);
    }
    return result;
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoUsbAvcRecv(DeviceHandle h, uint8_t* buffer, uint32_t /*length*/,
                                                         uint32_t* received) {
  // The end of this thread's own exchange goes ahead of threads that hold
  // ApiLock only to wait for the gate it holds.
  return RunExport<uint32_t>(
      0,
      [&]() -> uint32_t {
        if (buffer == nullptr || received == nullptr) return 0;
        // INTERIM answers and a read that fails stay in a buffer of the
        // library's own: the host's gets the final answer or nothing.
        uint8_t answer[kResponseMax];
        uint32_t count = 0;
        if (!ReadFinalResponse(h, answer, count)) return 0;
        std::memcpy(buffer, answer, count);
        *received = count;
        return 1;
      },
      ApiLockUse::kEndOwnExchange);
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoUsbVcomSend(DeviceHandle h, const uint8_t* buffer, uint32_t length) {
  return RunUnlocked<uint32_t>(0, [&]() -> uint32_t {
    if (buffer == nullptr) return 0;
    const uint32_t result = TransportSend(h, kRequestVcom, buffer, length);
    if (result == 0) SetLastError(kErrorUsbTransfer);
    return result;
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoUsbVcomRecv(DeviceHandle h, uint8_t* buffer, uint32_t length,
                                                          uint32_t* received) {
  return RunUnlocked<uint32_t>(0, [&]() -> uint32_t {
    if (buffer == nullptr || received == nullptr) return 0;
    const uint32_t result = TransportReceive(h, kRequestVcom, buffer, length, received);
    if (result == 0) SetLastError(kErrorUsbTransfer);
    return result;
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoUsbControlSend(DeviceHandle h, uint32_t request, const uint8_t* buffer,
                                                             uint32_t length) {
  switch (request) {
    case kRequestAvcCommand:
      return DervoUsbAvcSend(h, buffer, length);
    case kRequestVcom:
      return DervoUsbVcomSend(h, buffer, length);
    default:
      return 0;
  }
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoUsbControlRecv(DeviceHandle h, uint32_t request, uint8_t* buffer,
                                                             uint32_t length, uint32_t* received) {
  switch (request) {
    case kRequestAvcResponse:
      return DervoUsbAvcRecv(h, buffer, length, received);
    case kRequestVcom:
      return DervoUsbVcomRecv(h, buffer, length, received);
    default:
      return 0;
  }
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoCtrlRecvEmpty(DeviceHandle h, uint8_t* value) {
  return RunExport<uint32_t>(0, [&]() -> uint32_t {
    if (value == nullptr) return 0;
    *value = 0;
    // Only byte 0 of the record is looked at; the count and status code are not.
    uint8_t record[kStatusRecordSize];
    uint32_t count = 0;
    if (TransportReceiveOwn(h, kRequestStatus, record, kStatusRecordSize, &count) == 0) {
      SetLastError(kErrorUsbTransfer);
      return 0;
    }
    if (record[0] == 0) return 1;
    uint8_t scratch[kResponseMax];
    const uint32_t announced = std::min<uint32_t>(record[2] + 256u * record[3], kResponseMax);
    if (TransportReceiveOwn(h, kRequestAvcResponse, scratch, announced, &count) == 0) {
      SetLastError(kErrorUsbTransfer);
      return 0;
    }
    if (count >= 12) *value = scratch[11];
    return 0;
  });
}
