// SPDX-License-Identifier: MIT
#include "instant_pipe.h"

#include <cstring>

#include "core/transport.h"  // the request codes
#include "usb/recorder_pipe.h"

namespace dervo::bench {

InstantPipe& InstantPipe::Instance() {
  static InstantPipe pipe;
  return pipe;
}

void InstantPipe::Load(std::vector<Exchange> script) {
  script_ = std::move(script);
  next_ = 0;
  pending_ = nullptr;
  holdFirstPoll_ = false;
  error_.clear();
}

void InstantPipe::StartLog() {
  log_.clear();
  logging_ = true;
}

std::vector<Transfer> InstantPipe::StopLog() {
  logging_ = false;
  return std::move(log_);
}

uint32_t InstantPipe::Send(DeviceHandle handle, uint32_t request, const uint8_t* buffer, uint32_t length) {
  if (logging_) log_.push_back({true, request, length, Bytes(buffer, buffer + length)});
  if (handle != kBenchHandle || request != kRequestAvcCommand || script_.empty()) return 0;
  const Exchange& exchange = script_[next_];
  if (length != exchange.request.size() || std::memcmp(buffer, exchange.request.data(), length) != 0) {
    if (error_.empty()) error_ = "command " + std::to_string(next_ + 1) + " of the script differs from the one sent";
    return 0;
  }
  pending_ = &exchange.answer;
  held_ = false;
  next_ = next_ + 1 == script_.size() ? 0 : next_ + 1;
  return 1;
}

uint32_t InstantPipe::Receive(DeviceHandle handle, uint32_t request, uint8_t* buffer, uint32_t length,
                              uint32_t* received) {
  if (logging_) log_.push_back({false, request, length, {}});
  if (handle != kBenchHandle) return 0;
  if (request == kRequestStatus && length == DERVO_STATUS_RECORD_SIZE) {
    // Nothing waits while the answer's first poll is held. The drain's read
    // before a send finds nothing pending, so the hold falls on the poll after it.
    const bool hold = pending_ != nullptr && holdFirstPoll_ && !held_;
    if (hold) held_ = true;
    const bool waits = pending_ != nullptr && !hold;
    *received = usb::CopyOut(waits ? usb::AnnounceAnswer(pending_->size()) : usb::kNothingWaits, buffer, length);
    return 1;
  }
  if (request == kRequestAvcResponse && pending_ != nullptr) {
    // The script's own answer, served without a copy of it.
    *received = usb::CopyOut(*pending_, buffer, length);
    pending_ = nullptr;
    return 1;
  }
  return 0;
}

void ReplayTransfers(DeviceHandle handle, const std::vector<Transfer>& transfers) {
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE];
  uint32_t received = 0;
  for (const Transfer& t : transfers) {
    if (t.send) {
      HaluUsbControlSend(handle, t.request, t.bytes.data(), t.length);
    } else {
      HaluUsbControlRecive(handle, t.request, buffer, t.length, &received);
    }
  }
}

size_t CountCommands(const std::vector<Transfer>& transfers) {
  size_t commands = 0;
  for (const Transfer& t : transfers) commands += t.send && t.request == kRequestAvcCommand ? 1 : 0;
  return commands;
}

}  // namespace dervo::bench

// ---- the transport's seven entry points -------------------------------------

using dervo::bench::InstantPipe;

extern "C" uint32_t DERVO_CALL HaluUsbSetTimeOut(const uint32_t* /*timeouts*/) { return 1; }
extern "C" int32_t DERVO_CALL HaluUsbEnumerateDevices(void) { return 1; }
extern "C" uint32_t DERVO_CALL HaluUsbGetDeviceName(uint32_t index, char* name) {
  if (index != 0) return 0;
  std::strcpy(name, "bench:instant");
  return 1;
}
extern "C" uint32_t DERVO_CALL HaluUsbOpen(const char* /*deviceName*/, DeviceHandle* handle) {
  *handle = dervo::bench::kBenchHandle;
  return 1;
}
extern "C" uint32_t DERVO_CALL HaluUsbClose(DeviceHandle handle) { return handle == dervo::bench::kBenchHandle; }
extern "C" uint32_t DERVO_CALL HaluUsbControlSend(DeviceHandle handle, uint32_t request, const uint8_t* buffer,
                                                  uint32_t length) {
  return InstantPipe::Instance().Send(handle, request, buffer, length);
}
extern "C" uint32_t DERVO_CALL HaluUsbControlRecive(DeviceHandle handle, uint32_t request, uint8_t* buffer,
                                                    uint32_t length, uint32_t* received) {
  return InstantPipe::Instance().Receive(handle, request, buffer, length, received);
}
