// SPDX-License-Identifier: MIT
#include "simulator/save_pacer.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "simulator/platform/platform.h"

namespace dervo::sim {
namespace {

// Every pacer alive, for the flush at exit and on a signal. Taken before an
// owner's lock, never while one is held.
std::mutex& PacersLock() {
  static auto* lock = new std::mutex;  // never destroyed: used at exit
  return *lock;
}
std::set<SavePacer*>& Pacers() {
  static auto* pacers = new std::set<SavePacer*>;
  return *pacers;
}

// On POSIX on a thread of its own: the exiting thread's thread-locals (the
// code page converters a save renders titles with) are gone by the time exit
// handlers run. On Windows they run under the loader's lock, where no thread
// may start, and the converter keeps no thread-locals.
void FlushAtExit() {
#ifdef _WIN32
  SavePacer::FlushAll();
#else
  std::thread(SavePacer::FlushAll).join();
#endif
}

}  // namespace

SavePacer::SavePacer(DiscFile& file, std::mutex& lock, std::function<const RecorderState&()> state)
    : file_(file), lock_(lock), state_(std::move(state)) {
  static std::once_flag hooked;
  std::call_once(hooked, [] {
    std::atexit(FlushAtExit);
    platform::OnCatchableEnd(SavePacer::FlushAll);
  });
  std::lock_guard<std::mutex> pacers(PacersLock());
  Pacers().insert(this);
}

SavePacer::~SavePacer() {
  Stop();
  std::lock_guard<std::mutex> pacers(PacersLock());
  Pacers().erase(this);
}

void SavePacer::Stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SavePacer::SaveState(const RecorderState& state, std::string& why) {
  if (file_.Save(state)) {
    unsaved_ = false;
    failed_.clear();
    retry_ = kSaveDelay;
    return true;
  }
  why = file_.LastError();
  return false;
}

bool SavePacer::Keep(const RecorderState& next, std::string& why) {
  // A small file, or one whose last save failed: saved now, so that a save
  // that fails refuses the change that could not be kept.
  if (file_.SavedSize() <= kSavedAtOnceMax || !failed_.empty() || stopping_) return SaveState(next, why);
  if (!unsaved_) {
    unsaved_ = true;
    due_ = std::chrono::steady_clock::now() + kSaveDelay;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
  }
  return true;
}

bool SavePacer::Flush(std::string& why) { return !unsaved_ || SaveState(state_(), why); }

void SavePacer::Run() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!stopping_) {
    wake_.wait(lock, [this] { return stopping_ || unsaved_; });
    if (stopping_) break;
    if (wake_.wait_until(lock, due_, [this] { return stopping_; })) break;
    std::string why;
    if (!unsaved_ || SaveState(state_(), why)) continue;
    // Meanwhile the next change is saved at once, and refused when that
    // fails too; the close says why.
    failed_ = why;
    due_ = std::chrono::steady_clock::now() + retry_;
    retry_ = std::min(retry_ * 2, kSaveRetryMax);
  }
}

void SavePacer::FlushAll() {
  std::lock_guard<std::mutex> pacers(PacersLock());
  for (SavePacer* pacer : Pacers()) {
    // Where the system ends the other threads before the exit handlers
    // (Windows), a lock one of them held stays taken: that pacer is left.
    std::unique_lock<std::mutex> lock(pacer->lock_, std::defer_lock);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!lock.try_lock() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string why;
    if (lock.owns_lock()) pacer->Flush(why);  // nowhere to say why: the process is ending
  }
}

}  // namespace dervo::sim
