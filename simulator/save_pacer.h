/* SPDX-License-Identifier: MIT */
// When a recorder's disc file is saved. A small disc file is saved after
// every change, before the change is answered, as a save of it costs little.
// A large one (more than kSavedAtOnceMax bytes) would cost more to save than
// the commands that change it, and a run of edits (a title import) would
// spend its time saving: its changes are saved together, by a thread of its
// own, at most kSaveDelay after the first of them, and at the close, at the
// process's exit and when a signal it may catch ends the process. A kill that
// cannot be caught (kill -9, a crash, a power loss) loses at most the changes
// of the last 200 ms; the file on disk is whole either way.
//
// The owner's lock guards every call but Stop, and the saves themselves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "simulator/disc_file.h"
#include "simulator/state.h"

namespace dervo::sim {

inline constexpr size_t kSavedAtOnceMax = 64u << 10;
inline constexpr std::chrono::milliseconds kSaveDelay{100};
// A save by the thread that failed is tried again, each time twice as late,
// up to this: on Windows another program reading the file (an indexer, a
// virus scanner, a test) stops it being replaced for a moment.
inline constexpr std::chrono::milliseconds kSaveRetryMax{3200};

class SavePacer {
 public:
  // `state` gives the state to save; it is called with `lock` held.
  SavePacer(DiscFile& file, std::mutex& lock, std::function<const RecorderState&()> state);
  ~SavePacer();
  SavePacer(const SavePacer&) = delete;
  SavePacer& operator=(const SavePacer&) = delete;

  // A change that leaves the state `next`: true when it is kept (saved, or to
  // be saved soon), false with the reason in `why` when the disc file could
  // not be saved, and the change must be undone.
  bool Keep(const RecorderState& next, std::string& why);
  // Saves what is not saved yet; false with the reason in `why`.
  bool Flush(std::string& why);
  // Ends the saving thread (without the owner's lock), leaving what is not
  // saved yet to a Flush.
  void Stop();

  // Every pacer's changes saved now: at exit, or before a signal ends the process.
  static void FlushAll();

 private:
  void Run();
  bool SaveState(const RecorderState& state, std::string& why);

  DiscFile& file_;
  std::mutex& lock_;
  std::function<const RecorderState&()> state_;
  bool unsaved_ = false;
  std::chrono::steady_clock::time_point due_{};
  // Why the last save by the thread failed; the next change saves at once.
  std::string failed_;
  std::chrono::milliseconds retry_ = kSaveDelay;  // until the next try of a failed save
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace dervo::sim
