/* SPDX-License-Identifier: MIT */
// Ctrl-C and the other signals that stop a command that runs until stopped
// (`dervo serve`, `dervo watch`): blocked before any other thread starts, so
// that every thread inherits the mask and only the watcher takes them.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace dervo::app {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  const sigset_t& set() const { return set_; }

 private:
  sigset_t set_{};
  sigset_t previous_{};
};

// The thread that waits for a stop signal and then runs `stop`; joined when
// it goes out of scope, so that it outlives nothing it calls.
class SignalWatcher {
 public:
  SignalWatcher(const StopSignals& signals, std::function<void()> stop);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

}  // namespace dervo::app
