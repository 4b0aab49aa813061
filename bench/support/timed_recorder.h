/* SPDX-License-Identifier: MIT */
// The simulated recorder behind a control pipe that takes time as USB does:
// every control transfer lasts a fixed time, and the transfer that reads an
// answer lasts longer by the time the recorder takes to give it. Each
// transfer waits on the clock until its end, so the simulator's own work
// within a transfer costs nothing extra, as a real recorder's would not; only
// what the host does between transfers adds to the total.
//
//   TimedRecorder::Prepare(state, {125us, 125us});
//   DervoOpen(kTimedRecorderName, &h);       // through the real transport
//   ... TimedRecorder::Opened()->Counts() ...
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "simulator/state.h"
#include "usb/backend.h"
#include "usb/sim/sim_device.h"

namespace dervo::bench {

inline constexpr const char* kTimedRecorderName = "timed:";

struct Timing {
  std::chrono::nanoseconds transfer;  // each control transfer
  std::chrono::nanoseconds answer;    // the recorder's time to answer, spent in the answer read
};

struct TransferCounts {
  uint64_t transfers = 0;
  uint64_t commands = 0;     // AV/C sends
  uint64_t answerReads = 0;  // AV/C answer reads
  uint64_t statusReads = 0;
};

class TimedRecorder : public usb::Device {
 public:
  TimedRecorder(sim::RecorderState state, Timing timing);

  bool ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) override;
  bool ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) override;

  TransferCounts Counts() const { return counts_; }

  // Adds the "timed:" backend to the transport, once; every open of that name
  // then gets a new recorder over `state` and `timing`.
  static void Prepare(const sim::RecorderState& state, Timing timing);
  // The recorder the last open made; valid until its handle is closed.
  static TimedRecorder* Opened();

 private:
  usb::sim::SimDevice recorder_;
  Timing timing_;
  TransferCounts counts_;
};

}  // namespace dervo::bench
