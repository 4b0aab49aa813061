// SPDX-License-Identifier: MIT
#include "test_responder.h"

#include <algorithm>

#include "hex.h"

namespace dervo::test {

TestResponder& TestResponder::OnCommand(std::string_view commandHex, std::string_view answerHex, int interim) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_[Bytes(commandHex)] = Rule{Bytes(answerHex), interim};
  return *this;
}

TestResponder& TestResponder::SetLatency(int statusReads) {
  std::lock_guard<std::mutex> lock(mutex_);
  latency_ = statusReads;
  return *this;
}

std::vector<std::string> TestResponder::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

bool TestResponder::ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (request == usb::kRequestVcom) {
    vcom_.insert(vcom_.end(), buffer, buffer + length);
    return true;
  }
  if (request != usb::kRequestAvcCommand || length == 0) return false;
  std::vector<uint8_t> frame(buffer, buffer + length);
  commands_.push_back(Hex(frame));
  // A new command replaces whatever answer was still waiting.
  const auto rule = rules_.find(frame);
  if (rule == rules_.end()) {
    waiting_.Replace(usb::EchoAnswer(frame, usb::kResponseNotImplemented));
  } else {
    const Rule& r = rule->second;
    waiting_.Replace(r.answer, static_cast<uint32_t>(r.interim), r.answer);
  }
  notReadyLeft_ = latency_;
  return true;
}

bool TestResponder::ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (request) {
    case usb::kRequestStatus: {
      if (length < DERVO_STATUS_RECORD_SIZE) return false;
      usb::StatusRecord record = usb::kNothingWaits;
      if (notReadyLeft_ > 0) {
        --notReadyLeft_;
      } else {
        record = waiting_.Status();
      }
      received = usb::CopyOut(record, buffer, length);
      return true;
    }
    case usb::kRequestAvcResponse: {
      if (notReadyLeft_ > 0 || !waiting_.Take(buffer, length, received)) return false;
      // The next INTERIM or final answer is announced after the latency again.
      if (!waiting_.Empty()) notReadyLeft_ = latency_;
      return true;
    }
    case usb::kRequestVcom: {
      received = std::min<uint32_t>(length, static_cast<uint32_t>(vcom_.size()));
      std::copy(vcom_.begin(), vcom_.begin() + received, buffer);
      vcom_.erase(vcom_.begin(), vcom_.begin() + received);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace dervo::test
