/* SPDX-License-Identifier: MIT */
// What one command changed in the recorder's state, each step beside what
// takes it back: a change that cannot be saved is undone exactly, and a
// command pays for the parts it changes, never for the size of the disc.
//
//   log.Set(state.playback, Playback{});           // notes the old playback
//   log.Add([this, at] { RemoveTrackAt(at); });  // any other step's undo
//   if (!saved) log.Undo();                        // newest step first
//   log.Forget();                                  // kept: ready for the next command
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace dervo::sim {

class UndoLog {
 public:
  // Notes how to take back a step about to be made.
  void Add(std::function<void()> undo) { steps_.push_back(std::move(undo)); }

  // Sets `part` to `value`, noting its old value. `part` must stay where it
  // is until the log is undone or forgotten: a member of the state, never an
  // element of the track list, which later steps may move.
  template <typename T>
  void Set(T& part, T value) {
    T* const at = &part;
    Add([at, old = std::move(part)]() mutable { *at = std::move(old); });
    part = std::move(value);
  }

  bool Empty() const { return steps_.empty(); }
  // Takes every step back, newest first, and forgets them.
  void Undo() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) (*step)();
    steps_.clear();
  }
  // Keeps what was done.
  void Forget() { steps_.clear(); }

 private:
  std::vector<std::function<void()>> steps_;
};

}  // namespace dervo::sim
