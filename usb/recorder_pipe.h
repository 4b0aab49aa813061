/* SPDX-License-Identifier: MIT */
// The recorder's side of the control pipe, for whatever plays a recorder
// behind the transport: the simulated recorder's device, and the stand-ins of
// the tests and benchmarks. It announces the answer that waits in the status
// record and serves it to an answer read; it makes the answers a stand-in
// gives from the command they answer. It knows no AV/C beyond the response
// code in an answer's first byte and the data_length of a read.
//
//   status record   01 81 ll hh   an answer of hhll bytes waits
//                   00 00 00 00   nothing does
//
// Header only, the standard library and DervoUSB.h, so that any stand-in can
// take it in, a DLL built on its own included.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "DervoUSB.h"

namespace dervo::usb {

// Response codes in an answer's first byte.
inline constexpr uint8_t kResponseNotImplemented = 0x08;
inline constexpr uint8_t kResponseAccepted = 0x09;
inline constexpr uint8_t kResponseRejected = 0x0A;
inline constexpr uint8_t kResponseStable = 0x0C;
inline constexpr uint8_t kResponseInterim = 0x0F;

using StatusRecord = std::array<uint8_t, DERVO_STATUS_RECORD_SIZE>;

// Any status record: byte 0, the status code, the length low byte first.
constexpr StatusRecord MakeStatusRecord(uint8_t waiting, uint8_t status, size_t length) {
  return {waiting, status, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>((length >> 8) & 0xFF)};
}
// The record that announces an answer of `length` bytes.
constexpr StatusRecord AnnounceAnswer(size_t length) {
  return MakeStatusRecord(0x01, DERVO_STATUS_ANSWER_WAITS, length);
}
inline constexpr StatusRecord kNothingWaits = MakeStatusRecord(0x00, DERVO_STATUS_NOTHING_READY, 0);

// What a receive moves: at most `room` of the `size` bytes, their count. A
// null buffer takes none of them, and the count is the same.
inline uint32_t CopyOut(const uint8_t* bytes, size_t size, uint8_t* buffer, uint32_t room) {
  const auto count = static_cast<uint32_t>(std::min<size_t>(room, size));
  if (buffer != nullptr && count > 0) std::memcpy(buffer, bytes, count);
  return count;
}
template <typename Bytes>
uint32_t CopyOut(const Bytes& bytes, uint8_t* buffer, uint32_t room) {
  return CopyOut(bytes.data(), bytes.size(), buffer, room);
}

// The command frame as its answer: its first byte replaced by the response
// `code`, `extra` after it. An empty frame stays empty.
inline std::vector<uint8_t> EchoAnswer(std::vector<uint8_t> frame, uint8_t code = kResponseAccepted,
                                       const std::vector<uint8_t>& extra = {}) {
  if (!frame.empty()) frame[0] = code;
  frame.insert(frame.end(), extra.begin(), extra.end());
  return frame;
}

// The answer to a READ DESCRIPTOR or READ INFO BLOCK request: its data_length
// (the two bytes before the two address bytes that end the request) set to
// the size of `data`, and the data after it. A request too short for the
// field is echoed with the data.
inline std::vector<uint8_t> ReadAnswer(std::vector<uint8_t> request, const std::vector<uint8_t>& data,
                                       uint8_t code = kResponseStable) {
  if (request.size() >= 4) {
    request[request.size() - 4] = static_cast<uint8_t>((data.size() >> 8) & 0xFF);
    request[request.size() - 3] = static_cast<uint8_t>(data.size() & 0xFF);
  }
  return EchoAnswer(std::move(request), code, data);
}

// The answers that wait to be read, oldest first.
class PendingAnswers {
 public:
  // A new command: whatever still waited is dropped; `interim` INTERIM
  // answers made of `interimOf` wait before `answer`.
  void Replace(std::vector<uint8_t> answer, uint32_t interim = 0, const std::vector<uint8_t>& interimOf = {}) {
    answers_.clear();
    for (uint32_t i = 0; i < interim; ++i) answers_.push_back(EchoAnswer(interimOf, kResponseInterim));
    answers_.push_back(std::move(answer));
  }
  // One more answer after those that wait.
  void Add(std::vector<uint8_t> answer) { answers_.push_back(std::move(answer)); }

  bool Empty() const { return answers_.empty(); }
  // The record announcing the first answer, or nothing.
  StatusRecord Status() const { return answers_.empty() ? kNothingWaits : AnnounceAnswer(answers_.front().size()); }
  // Serves the first answer (at most `room` bytes of it) and drops it; false
  // when none waits, and nothing is written.
  bool Take(uint8_t* buffer, uint32_t room, uint32_t& received) {
    if (answers_.empty()) return false;
    received = CopyOut(answers_.front(), buffer, room);
    answers_.pop_front();
    return true;
  }

 private:
  std::deque<std::vector<uint8_t>> answers_;
};

}  // namespace dervo::usb
