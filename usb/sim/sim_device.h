/* SPDX-License-Identifier: MIT */
// A simulated recorder behind the control pipe: the 4-byte status record, the
// pending answer, and the Vcom channel, over the recorder model.
//
//   0x80 send     one AV/C frame (at most 512 bytes); its answers are queued
//   0x01 receive  the status record of usb/recorder_pipe.h
//   0x81 receive  the answer that waits, then the next (INTERIM ones first)
//   0xFF          Vcom: what is sent comes back on receive (knob: vcom)
//
// Thread-safe: every transfer holds the device's lock; Vcom keeps its own
// queue, so it never waits for an AV/C exchange of another thread for long.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "simulator/disc_file.h"
#include "simulator/recorder.h"
#include "simulator/save_pacer.h"
#include "usb/backend.h"
#include "usb/recorder_pipe.h"

namespace dervo::usb::sim {

class SimDevice : public Device {
 public:
  // `file` is null for the demo disc in memory.
  SimDevice(std::unique_ptr<dervo::sim::DiscFile> file, dervo::sim::RecorderState state);
  // Saves what is not saved yet of a large disc file, whose saves wait (save_pacer.h).
  ~SimDevice() override;

  bool Close() override;

  bool ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) override;
  bool ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) override;

  // Runs `fn` on the model with no transfer in between.
  void WithRecorder(const std::function<void(dervo::sim::Recorder&)>& fn);
  // Sets the knobs in force; a stale-answer fault leaves its answer waiting now.
  void SetKnobs(const dervo::sim::Knobs& knobs);
  // The disc file, empty for "sim:".
  std::string DiscFilePath() const { return file_ ? file_->Path() : std::string(); }

 private:
  void ArmStaleAnswer();
  // Stops the saving thread and saves what waits; false with the reason noted.
  bool Finish();
  std::string NotSaved(const std::string& why) const;
  bool Ready();
  // What was done to the recorder from outside since the last transfer: false
  // once it has been unplugged, for good (as a real one's handle is). A tray
  // request is carried out and saved.
  bool StillThere();

  std::mutex mutex_;
  std::unique_ptr<dervo::sim::DiscFile> file_;
  dervo::sim::Recorder recorder_;
  std::unique_ptr<dervo::sim::SavePacer> pacer_;  // with a disc file
  PendingAnswers pending_;
  uint32_t pollsToHold_ = 0;
  std::chrono::steady_clock::time_point readyAt_{};
  bool unplugged_ = false;

  std::mutex vcomMutex_;
  std::deque<uint8_t> vcom_;
};

}  // namespace dervo::usb::sim
