// SPDX-License-Identifier: MIT
#include "timed_recorder.h"

#include <mutex>
#include <string>
#include <vector>

#include "DervoUSB.h"  // the request codes
#include "usb/registry.h"

namespace dervo::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A sleep can overshoot by more than a microframe; the clock is watched.
void WaitUntil(Clock::time_point end) {
  while (Clock::now() < end) {
  }
}

// What Prepare leaves for the next Open, and what Open leaves for Opened. The mutex guards the
// other three fields; each of those functions holds it while it touches them.
struct Prepared {
  std::mutex mutex;
  sim::RecorderState state;
  Timing timing{};
  TimedRecorder* opened = nullptr;
};
Prepared& Setup() {
  static Prepared prepared;
  return prepared;
}

class TimedBackend : public usb::Backend {
 public:
  bool Claims(std::string_view name) const override { return name == kTimedRecorderName; }
  // Nothing is listed, so a timed recorder is reached only by opening its name.
  std::vector<std::string> Enumerate() override { return {}; }
  std::unique_ptr<usb::Device> Open(std::string_view, const usb::Timeouts&, usb::OpenFailure&) override {
    Prepared& p = Setup();
    std::lock_guard<std::mutex> lock(p.mutex);
    // The state is passed by value: each open starts from the prepared disc, whatever an earlier
    // recorder did to its own copy.
    auto device = std::make_unique<TimedRecorder>(p.state, p.timing);
    // Only a borrowed pointer stays here, as ownership goes to the caller with the return.
    p.opened = device.get();
    return device;
  }
};

}  // namespace

TimedRecorder::TimedRecorder(sim::RecorderState state, Timing timing)
    : recorder_(nullptr, std::move(state)), timing_(timing) {}

bool TimedRecorder::ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) {
  // The end is fixed before the simulator works: with a transfer of 125 us and 10 us of work, the
  // wait fills the other 115 us. Work longer than the transfer is not made up for.
  const Clock::time_point end = Clock::now() + timing_.transfer;
  const bool ok = recorder_.ControlSend(request, buffer, length);
  ++counts_.transfers;
  if (request == DERVO_REQUEST_AVC_COMMAND) ++counts_.commands;
  WaitUntil(end);
  return ok;
}

bool TimedRecorder::ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) {
  const Clock::time_point end = Clock::now() + timing_.transfer +
                                (request == DERVO_REQUEST_AVC_RESPONSE ? timing_.answer : Clock::duration::zero());
  const bool ok = recorder_.ControlReceive(request, buffer, length, received);
  ++counts_.transfers;
  if (request == DERVO_REQUEST_AVC_RESPONSE) ++counts_.answerReads;
  if (request == DERVO_REQUEST_STATUS) ++counts_.statusReads;
  WaitUntil(end);
  return ok;
}

void TimedRecorder::Prepare(const sim::RecorderState& state, Timing timing) {
  // The initializer of a static local runs once, so repeated calls do not add a second backend.
  static const bool added = [] {
    usb::Registry::Instance().AddBackend(std::make_unique<TimedBackend>());
    return true;
  }();
  (void)added;
  Prepared& p = Setup();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Only later opens see the new values; a recorder already open keeps its own.
  p.state = state;
  p.timing = timing;
}

TimedRecorder* TimedRecorder::Opened() {
  Prepared& p = Setup();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.opened;
}

}  // namespace dervo::bench
