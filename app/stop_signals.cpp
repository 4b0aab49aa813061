// SPDX-License-Identifier: MIT
#include "app/stop_signals.h"

#include <ctime>

namespace dervo::app {

StopSignals::StopSignals() {
  sigemptyset(&set_);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  // A reader that goes away mid-answer (a page, a pipe) is the command's business, not a reason to die.
  ::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

SignalWatcher::SignalWatcher(const StopSignals& signals, std::function<void()> stop) {
  watcher_ = std::thread([this, &signals, stop = std::move(stop)] {
    const timespec wait{0, 200 * 1000 * 1000};
    while (!done_) {
      if (sigtimedwait(&signals.set(), nullptr, &wait) > 0) {
        stop();
        return;
      }
    }
  });
}

SignalWatcher::~SignalWatcher() {
  done_ = true;
  watcher_.join();
}

}  // namespace dervo::app
