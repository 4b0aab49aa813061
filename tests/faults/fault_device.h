/* SPDX-License-Identifier: MIT */
// A simulated recorder with one fault put into its control pipe: the device
// of the names "fault:sim:..." wraps the sim backend's device and counts every
// transfer and every command. Armed with a fault, it fails transfer k, or
// makes the answer to command k REJECTED (the recorder does not carry it
// out), one byte short, one byte long or INTERIM for ever (the recorder
// carried it out); or it reports receive k whole but writes only part of it
// into the buffer, or, to compare with that, writes zeros in place of the
// rest. It records what each run did, so that a sweep can run an export once
// cleanly and then once for each fault.
//
//   RegisterFaultBackend();
//   DervoOpen("fault:sim:", &h);
//   FaultDevice& d = *FaultDevice::Of(h);
//   d.Arm(Fault::kFailTransfer, 3);
//
// Each transfer takes kTransferMs of the fake clock (or what SetTransferMs
// says), so the exchange's time bounds and the export's are reached in fake
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "DervoUSB.h"
#include "simulator/state.h"
#include "usb/backend.h"
#include "usb/sim/sim_device.h"

namespace dervo::test {

enum class Fault { kNone, kFailTransfer, kReject, kShort, kLong, kInterimForever, kUndelivered, kZeroFilled };

// How much of a receive kUndelivered writes (the rest it leaves as it was) and
// kZeroFilled writes as it came (the rest as zeros).
enum class Delivered { kNothing, kHalf, kAllButTheLastByte };

inline constexpr uint64_t kTransferMs = 20;
inline constexpr const char* kFaultPrefix = "fault:";

// One control transfer as the recorder saw it.
struct Transfer {
  uint32_t request;
  int command;  // the AV/C command it belongs to, from 0: the drain before a send belongs to that send's command
};

class FaultDevice : public usb::Device {
 public:
  explicit FaultDevice(std::unique_ptr<usb::Device> inner);

  // The device behind an open handle of a "fault:" name; nullptr otherwise.
  static FaultDevice* Of(DeviceHandle handle);

  // Starts a new run: counts from zero, and `fault` at `at` (a transfer index
  // for kFailTransfer, kUndelivered and kZeroFilled, a command index for the
  // others).
  void Arm(Fault fault, uint32_t at, Delivered delivered = Delivered::kHalf);
  // The fake time each transfer takes from now on.
  void SetTransferMs(uint64_t ms) { transferMs_ = ms; }

  // What the run did: every transfer, the AV/C sends attempted and their
  // frames, and the recorder's state (knobs aside) before the run and after
  // each command it carried out.
  std::vector<Transfer> Transfers() const;
  uint32_t CommandsAttempted() const { return commands_; }
  const std::vector<std::vector<uint8_t>>& Frames() const { return frames_; }
  const std::vector<sim::RecorderState>& StatesAfterCommands() const { return states_; }
  const sim::RecorderState& StateBefore() const { return before_; }
  sim::RecorderState StateNow();

  usb::sim::SimDevice& Sim() { return *sim_; }

  bool ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) override;
  bool ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) override;

 private:
  uint32_t Count(uint32_t request);
  bool Hits(Fault fault) const { return fault_ == fault && current_ == static_cast<int>(at_); }

  std::unique_ptr<usb::Device> inner_;
  usb::sim::SimDevice* sim_;
  uint64_t transferMs_ = kTransferMs;
  Fault fault_ = Fault::kNone;
  uint32_t at_ = 0;
  Delivered delivered_ = Delivered::kHalf;
  std::vector<uint32_t> requests_;
  uint32_t commands_ = 0;
  int current_ = -1;  // the command whose answer is being read
  bool cut_ = false;
  std::vector<uint8_t> lastFrame_;
  std::vector<std::vector<uint8_t>> frames_;
  sim::RecorderState before_;
  std::vector<sim::RecorderState> states_;
};

// Adds the backend of "fault:" names to the transport's registry, once.
void RegisterFaultBackend();

// A recorder's state as the sweep compares it: everything but the knobs.
sim::RecorderState WithoutKnobs(sim::RecorderState state);

}  // namespace dervo::test
