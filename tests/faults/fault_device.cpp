// SPDX-License-Identifier: MIT
#include "fault_device.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "fake_clock.h"
#include "simulator/recorder.h"
#include "usb/recorder_pipe.h"
#include "usb/registry.h"
#include "usb/sim/sim_backend.h"

namespace dervo::test {
namespace {

using usb::kRequestAvcCommand;
using usb::kRequestAvcResponse;
using usb::kRequestStatus;

// Wraps a simulated recorder in a device that counts control transfers and makes a chosen one go
// wrong. FaultBackend strips its prefix from the name, opens the rest through the simulator and
// hands the result to FaultDevice. Arm selects the fault and restarts the records; ControlSend and
// ControlReceive then number each transfer, apply the fault or pass the call on, and log requests,
// frames and recorder states. RegisterFaultBackend has to run before such names can be opened.
class FaultBackend : public usb::Backend {
 public:
  bool Claims(std::string_view name) const override { return name.rfind(kFaultPrefix, 0) == 0; }
  std::vector<std::string> Enumerate() override { return {}; }
  std::unique_ptr<usb::Device> Open(std::string_view name, const usb::Timeouts& timeouts,
                                    usb::OpenFailure& failure) override {
    // substr throws if the name is shorter than the prefix, so Open relies on Claims having
    // accepted it.
    const std::string_view inner = name.substr(std::string_view(kFaultPrefix).size());
    if (!sim_->Claims(inner)) {
      failure.why = "a fault: name wraps a sim: name";
      return nullptr;
    }
    std::unique_ptr<usb::Device> device = sim_->Open(inner, timeouts, failure);
    if (device == nullptr) return nullptr;
    return std::make_unique<FaultDevice>(std::move(device));
  }

 private:
  std::unique_ptr<usb::Backend> sim_ = usb::sim::MakeBackend();
};

}  // namespace

// ControlSend sets knobs to cause faults; blanking them keeps that out of the snapshots.
sim::RecorderState WithoutKnobs(sim::RecorderState state) {
  state.knobs = sim::Knobs{};
  return state;
}

FaultDevice::FaultDevice(std::unique_ptr<usb::Device> inner)
    : inner_(std::move(inner)), sim_(dynamic_cast<usb::sim::SimDevice*>(inner_.get())) {
  before_ = StateNow();
}

FaultDevice* FaultDevice::Of(DeviceHandle handle) {
  return dynamic_cast<FaultDevice*>(usb::Registry::Instance().Find(handle).get());
}

// Transfer numbers restart at 0 here, so "at" counts from this call, not from the opening.
void FaultDevice::Arm(Fault fault, uint32_t at, Delivered delivered) {
  fault_ = fault;
  at_ = at;
  delivered_ = delivered;
  requests_.clear();
  commands_ = 0;
  current_ = -1;
  cut_ = false;
  frames_.clear();
  states_.clear();
  before_ = StateNow();
}

sim::RecorderState FaultDevice::StateNow() {
  sim::RecorderState state;
  sim_->WithRecorder([&](sim::Recorder& r) { state = WithoutKnobs(r.State()); });
  return state;
}

std::vector<Transfer> FaultDevice::Transfers() const {
  std::vector<Transfer> transfers;
  int command = -1;
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (requests_[i] == kRequestAvcCommand) ++command;
    // The status read just before a send is that send's drain.
    const bool drain =
        requests_[i] != kRequestAvcCommand && i + 1 < requests_.size() && requests_[i + 1] == kRequestAvcCommand;
    // For status, command, response, status, command the command numbers are 0, 0, 0, 1, 1.
    transfers.push_back({requests_[i], drain ? command + 1 : command});
  }
  return transfers;
}

uint32_t FaultDevice::Count(uint32_t request) {
  FakeClock::Advance(transferMs_);
  requests_.push_back(request);
  return static_cast<uint32_t>(requests_.size() - 1);
}

bool FaultDevice::ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) {
  const uint32_t index = Count(request);
  if (request == kRequestAvcCommand) {
    current_ = static_cast<int>(commands_++);
    cut_ = false;
    lastFrame_.assign(buffer, buffer + length);
    frames_.push_back(lastFrame_);
  }
  // The simulator never sees this transfer: a command failed here is in frames_ but adds nothing
  // to states_.
  if (fault_ == Fault::kFailTransfer && index == at_) return false;
  if (request == kRequestAvcCommand && (Hits(Fault::kReject) || Hits(Fault::kLong))) {
    const bool reject = fault_ == Fault::kReject;
    sim_->WithRecorder([reject](sim::Recorder& r) {
      // Starts from the active knobs so that the others keep their values.
      sim::Knobs knobs = r.ActiveKnobs();
      (reject ? knobs.faults.rejectNext : knobs.faults.wrongLengthNext) = true;
      r.SetKnobs(knobs);
    });
  }
  const bool sent = inner_->ControlSend(request, buffer, length);
  if (sent && request == kRequestAvcCommand) states_.push_back(StateNow());
  return sent;
}

bool FaultDevice::ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) {
  const uint32_t index = Count(request);
  if (fault_ == Fault::kFailTransfer && index == at_) return false;
  if (Hits(Fault::kInterimForever) && (request == kRequestStatus || request == kRequestAvcResponse)) {
    // The recorder holds its answer back: it announces one, and it is INTERIM, for ever.
    received = request == kRequestStatus
                   ? usb::CopyOut(usb::AnnounceAnswer(lastFrame_.size()), buffer, length)
                   : usb::CopyOut(usb::EchoAnswer(lastFrame_, usb::kResponseInterim), buffer, length);
    return true;
  }
  if ((fault_ == Fault::kUndelivered || fault_ == Fault::kZeroFilled) && index == at_) {
    // The whole reply is reported received; only its first part reaches the buffer.
    std::vector<uint8_t> reply(length);
    // The simulator hands over its full reply here, so from its side the read succeeded.
    if (!inner_->ControlReceive(request, reply.data(), length, received)) return false;
    // Of 9 bytes received, half is 4 and all but the last is 8; the test for 0 keeps the
    // subtraction from wrapping.
    const uint32_t part = delivered_ == Delivered::kNothing ? 0
                          : delivered_ == Delivered::kHalf  ? received / 2
                                                            : (received > 0 ? received - 1 : 0);
    std::copy(reply.begin(), reply.begin() + part, buffer);
    // Without this fill, the rest of the caller's buffer keeps its old contents.
    if (fault_ == Fault::kZeroFilled) std::fill(buffer + part, buffer + received, uint8_t{0});
    return true;
  }
  const bool ok = inner_->ControlReceive(request, buffer, length, received);
  // cut_ limits this to one response per command; ControlSend clears it.
  if (ok && request == kRequestAvcResponse && Hits(Fault::kShort) && !cut_ && received > 0) {
    --received;
    cut_ = true;
  }
  return ok;
}

void RegisterFaultBackend() {
  static std::once_flag once;
  // Repeated calls add the backend only once.
  std::call_once(once, [] { usb::Registry::Instance().AddBackend(std::make_unique<FaultBackend>()); });
}

}  // namespace dervo::test
