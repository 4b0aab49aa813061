#include "usb/sim/sim_device.h"

#include <algorithm>
#include <cstring>

namespace dervo::usb::sim {
namespace {

using dervo::sim::Bytes;
using dervo::sim::VcomMode;

constexpr size_t kFrameMax = 512;
constexpr size_t kVcomMax = 64 * 1024;  // what the channel holds before it refuses more
constexpr uint8_t kInterim = 0x0F;

// What the stale-answer fault leaves waiting: the answer to an earlier
// command that was never read.
const Bytes kStaleAnswer = {0x09, 0x18, 0x08, 0x80, 0x00, 0x01, 0x00};

}  // namespace

SimDevice::SimDevice(std::unique_ptr<dervo::sim::DiscFile> file, dervo::sim::RecorderState state)
    : file_(std::move(file)), recorder_(std::move(state), [this](const dervo::sim::RecorderState& next) {
        return file_ == nullptr || file_->Save(next);
      }) {
  if (recorder_.TakeStaleAnswerFault()) ArmStaleAnswer();
}

void SimDevice::ArmStaleAnswer() { pending_.push_back(kStaleAnswer); }

void SimDevice::WithRecorder(const std::function<void(dervo::sim::Recorder&)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  fn(recorder_);
}

void SimDevice::SetKnobs(const dervo::sim::Knobs& knobs) {
  std::lock_guard<std::mutex> lock(mutex_);
  recorder_.SetKnobs(knobs);
  if (recorder_.TakeStaleAnswerFault()) ArmStaleAnswer();
}

bool SimDevice::Ready() {
  // Latency: the first polls after a command, and the first milliseconds,
  // announce nothing.
  if (pollsToHold_ > 0) {
    --pollsToHold_;
    return false;
  }
  return std::chrono::steady_clock::now() >= readyAt_;
}

bool SimDevice::ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) {
  VcomMode vcom;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (recorder_.TakeTransferFault()) return false;
    if (request == kRequestAvcCommand) {
      if (length > kFrameMax) return false;
      const Bytes frame(buffer, buffer + length);
      const Bytes answer = recorder_.Execute(frame);
      const dervo::sim::Knobs& knobs = recorder_.ActiveKnobs();
      // A new command replaces whatever answer was still waiting.
      pending_.clear();
      if (frame.size() >= 3) {
        Bytes interim = frame;
        interim[0] = kInterim;
        for (uint32_t i = 0; i < knobs.interimAnswers; ++i) pending_.push_back(interim);
      }
      pending_.push_back(answer);
      pollsToHold_ = knobs.latencyPolls;
      readyAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(knobs.latencyMs);
      return true;
    }
    if (request != kRequestVcom) return false;
    vcom = recorder_.ActiveKnobs().vcom;
  }
  if (vcom == VcomMode::kFail) return false;
  std::lock_guard<std::mutex> lock(vcomMutex_);
  if (vcom == VcomMode::kSilent) return true;
  if (vcom_.size() + length > kVcomMax) return false;
  vcom_.insert(vcom_.end(), buffer, buffer + length);
  return true;
}

bool SimDevice::ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) {
  VcomMode vcom;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (recorder_.TakeTransferFault()) return false;
    if (request == kRequestStatus) {
      // 00 00 00 00 when nothing waits; 01 81 ll hh when an answer of hhll bytes does.
      uint8_t record[4] = {0x00, 0x00, 0x00, 0x00};
      if (!pending_.empty() && Ready()) {
        const size_t size = pending_.front().size();
        record[0] = 0x01;
        record[1] = 0x81;
        record[2] = static_cast<uint8_t>(size & 0xFF);
        record[3] = static_cast<uint8_t>(size >> 8);
      }
      received = std::min<uint32_t>(length, 4);
      if (received > 0) std::memcpy(buffer, record, received);
      return true;
    }
    if (request == kRequestAvcResponse) {
      received = 0;
      if (pending_.empty()) return true;
      const Bytes& answer = pending_.front();
      received = static_cast<uint32_t>(std::min<size_t>(length, answer.size()));
      if (received > 0) std::memcpy(buffer, answer.data(), received);
      pending_.pop_front();
      return true;
    }
    if (request != kRequestVcom) return false;
    vcom = recorder_.ActiveKnobs().vcom;
  }
  if (vcom == VcomMode::kFail) return false;
  std::lock_guard<std::mutex> lock(vcomMutex_);
  received = 0;
  if (vcom == VcomMode::kSilent) return true;
  received = static_cast<uint32_t>(std::min<size_t>(length, vcom_.size()));
  std::copy(vcom_.begin(), vcom_.begin() + received, buffer);
  vcom_.erase(vcom_.begin(), vcom_.begin() + received);
  return true;
}

}  // namespace dervo::usb::sim
