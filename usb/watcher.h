/* SPDX-License-Identifier: MIT */
// The recorder list followed as it changes, for HaluUsbWaitForChange: a
// thread of the transport's own lists the recorders every second, and at once
// when a backend says its devices changed (libusb's hotplug), and numbers each
// arrival and departure. A short log of the latest changes lets each caller
// read them at its own pace; one that falls behind it is told to list again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dervo::usb {

class Watcher {
 public:
  using Clock = std::chrono::steady_clock;
  using Lister = std::function<std::vector<std::string>()>;

  struct Change {
    uint32_t kind = 0;  // DERVO_USB_CHANGE_...
    uint32_t sequence = 0;
    std::string name;
  };

  static constexpr size_t kLogSize = 64;

  // Lists once with `list`, on the calling thread, for the list that changes
  // are counted from (sequence 1), then starts the thread, which lists every
  // `interval`, or sooner after Nudge. Never stopped: the transport is never
  // torn down while a program may wait.
  Watcher(Lister list, std::chrono::milliseconds interval);
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // The change after `after` (0: none known, which is answered as missed),
  // waiting up to `timeout` for one; DERVO_USB_CHANGE_NONE with `after` as
  // the sequence when none came.
  Change Wait(uint32_t after, std::chrono::milliseconds timeout);
  // Lists again now: a backend's devices changed. From any thread; no lock
  // of the backend's may be held (libusb's hotplug callback holds none of
  // ours and does nothing else).
  void Nudge();
  // The list as a program enumerated it: compared as the thread's own lists
  // are, so that the log never disagrees with what a program was shown (an
  // unplug shorter than the interval, which a program's enumeration saw).
  void Observe(std::vector<std::string> names);
  // Whether `name` arrived less than `window` ago.
  bool JustArrived(const std::string& name, Clock::duration window);

 private:
  void Run();
  void Compare(std::vector<std::string> now);  // with mutex_ held
  void Note(uint32_t kind, const std::string& name);

  Lister list_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
  std::deque<Change> log_;
  uint32_t latest_ = 1;
  bool nudged_ = false;
  std::map<std::string, Clock::time_point> arrivals_;
};

}  // namespace dervo::usb
