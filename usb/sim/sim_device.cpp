// SPDX-License-Identifier: MIT
#include "usb/sim/sim_device.h"

#include <algorithm>
#include <cstring>

#include "simulator/plug_and_tray.h"
#include "usb/change_error.h"

namespace dervo::usb::sim {
namespace {

using dervo::sim::Bytes;
using dervo::sim::VcomMode;

// A command frame is held to the size of an answer.
constexpr size_t kFrameMax = DERVO_ANSWER_BUFFER_SIZE;
constexpr size_t kVcomMax = 64 * 1024;  // what the channel holds before it refuses more

// What the stale-answer fault leaves waiting: the answer to an earlier
// command that was never read.
const Bytes kStaleAnswer = {0x09, 0x18, 0x08, 0x80, 0x00, 0x01, 0x00};

}  // namespace

SimDevice::SimDevice(std::unique_ptr<dervo::sim::DiscFile> file, dervo::sim::RecorderState state)
    : file_(std::move(file)), recorder_(std::move(state), [this](const dervo::sim::RecorderState& next) {
        std::string why;
        if (pacer_ == nullptr || pacer_->Keep(next, why)) {
          ForgetChangeError();
          return true;
        }
        // The recorder answers REJECTED; the reason goes to the thread that sent the command.
        NoteChangeError(NotSaved(why));
        return false;
      }) {
  if (file_ != nullptr) {
    pacer_ = std::make_unique<dervo::sim::SavePacer>(
        *file_, mutex_, [this]() -> const dervo::sim::RecorderState& { return recorder_.State(); });
  }
  if (recorder_.TakeStaleAnswerFault()) ArmStaleAnswer();
}

SimDevice::~SimDevice() { Finish(); }

bool SimDevice::Close() { return Finish(); }

bool SimDevice::Finish() {
  if (pacer_ == nullptr) return true;
  pacer_->Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  std::string why;
  if (pacer_->Flush(why)) return true;
  NoteChangeError(NotSaved(why));
  return false;
}

std::string SimDevice::NotSaved(const std::string& why) const {
  return "the disc file " + file_->Path() + " could not be saved: " + why;
}

void SimDevice::ArmStaleAnswer() { pending_.Add(kStaleAnswer); }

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

bool SimDevice::StillThere() {
  if (file_ == nullptr || unplugged_) return !unplugged_;
  if (dervo::sim::IsUnplugged(file_->Path())) {
    unplugged_ = true;
    return false;
  }
  if (const auto request = dervo::sim::TakeTrayRequest(file_->Path())) {
    std::string why;
    // A request that cannot be carried out is dropped, as a hand that misses the tray.
    recorder_.Modify([&](dervo::sim::RecorderState& state) { dervo::sim::ApplyTrayRequest(state, *request, why); });
  }
  return true;
}

bool SimDevice::ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) {
  VcomMode vcom;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!StillThere() || recorder_.TakeTransferFault()) return false;
    if (request == kRequestAvcCommand) {
      if (length > kFrameMax) return false;
      const Bytes frame(buffer, buffer + length);
      Bytes answer = recorder_.Execute(frame);
      const dervo::sim::Knobs& knobs = recorder_.ActiveKnobs();
      // INTERIM answers echo the command, when it has the bytes to be one.
      pending_.Replace(std::move(answer), frame.size() >= 3 ? knobs.interimAnswers : 0, frame);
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
    if (!StillThere() || recorder_.TakeTransferFault()) return false;
    if (request == kRequestStatus) {
      const StatusRecord record = !pending_.Empty() && Ready() ? pending_.Status() : kNothingWaits;
      received = CopyOut(record, buffer, length);
      return true;
    }
    if (request == kRequestAvcResponse) {
      // A read while nothing waits moves nothing.
      if (!pending_.Take(buffer, length, received)) received = 0;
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
