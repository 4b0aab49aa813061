#include "test_responder.h"

#include <algorithm>

#include "hex.h"

namespace dervo::test {
namespace {

constexpr uint8_t kInterim = 0x0F;
constexpr uint8_t kNotImplemented = 0x08;

}  // namespace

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
  waiting_.clear();
  const auto rule = rules_.find(frame);
  if (rule == rules_.end()) {
    frame[0] = kNotImplemented;
    waiting_.push_back(frame);
  } else {
    std::vector<uint8_t> interim = rule->second.answer;
    if (!interim.empty()) interim[0] = kInterim;
    for (int i = 0; i < rule->second.interim; ++i) waiting_.push_back(interim);
    waiting_.push_back(rule->second.answer);
  }
  notReadyLeft_ = latency_;
  return true;
}

bool TestResponder::ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (request) {
    case usb::kRequestStatus: {
      if (length < 4) return false;
      uint8_t record[4] = {0, 0, 0, 0};
      if (notReadyLeft_ > 0) {
        --notReadyLeft_;
      } else if (!waiting_.empty()) {
        const size_t size = waiting_.front().size();
        record[0] = 0x01;
        record[1] = 0x81;
        record[2] = static_cast<uint8_t>(size & 0xFF);
        record[3] = static_cast<uint8_t>(size >> 8);
      }
      std::copy(record, record + 4, buffer);
      received = 4;
      return true;
    }
    case usb::kRequestAvcResponse: {
      if (waiting_.empty() || notReadyLeft_ > 0) return false;
      const std::vector<uint8_t>& answer = waiting_.front();
      received = std::min<uint32_t>(length, static_cast<uint32_t>(answer.size()));
      std::copy(answer.begin(), answer.begin() + received, buffer);
      waiting_.pop_front();
      // The next INTERIM or final answer is announced after the latency again.
      if (!waiting_.empty()) notReadyLeft_ = latency_;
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
