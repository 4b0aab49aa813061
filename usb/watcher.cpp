// SPDX-License-Identifier: MIT
#include "usb/watcher.h"

#include <algorithm>
#include <thread>

#include "DervoUSB.h"

namespace dervo::usb {

// Turns successive recorder lists into a numbered log of changes. The thread in Run and callers of
// Observe both hand a list to Compare, which diffs it against names_ and has Note log each
// difference. Wait and Run sleep on the same condition variable, so each rechecks its own
// predicate when woken. The thread is detached and keeps using this object, which must therefore
// outlive it.
Watcher::Watcher(Lister list, std::chrono::milliseconds interval)
    : list_(std::move(list)), interval_(interval), names_(list_()) {
  std::thread([this] { Run(); }).detach();
}

void Watcher::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait_for(lock, interval_, [this] { return nudged_; });
    // Cleared before listing: a Nudge that comes during the listing sets it again and causes
    // another pass at once.
    nudged_ = false;
    // A backend looks at devices and files: never while a caller waits for the lock.
    lock.unlock();
    std::vector<std::string> now = list_();
    lock.lock();
    Compare(std::move(now));
  }
}

void Watcher::Compare(std::vector<std::string> now) {
  // Departures first: a recorder that left and came back at another address
  // reads as the change it was.
  for (const std::string& name : names_) {
    if (std::find(now.begin(), now.end(), name) == now.end()) Note(DERVO_USB_CHANGE_LEFT, name);
  }
  for (const std::string& name : now) {
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) Note(DERVO_USB_CHANGE_ARRIVED, name);
  }
  names_ = std::move(now);
}

void Watcher::Note(uint32_t kind, const std::string& name) {
  log_.push_back({kind, ++latest_, name});
  if (log_.size() > kLogSize) log_.pop_front();
  if (kind == DERVO_USB_CHANGE_ARRIVED) {
    arrivals_[name] = Clock::now();
  } else {
    arrivals_.erase(name);
  }
  changed_.notify_all();
}

Watcher::Change Watcher::Wait(uint32_t after, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto missed = [&] {
    // With latest_ at 100 the log holds 37 to 100: after = 36 can still be given 37, but after =
    // 35 needs 36, which is gone.
    return after == 0 || after > latest_ || (!log_.empty() && log_.front().sequence > after + 1);
  };
  if (missed()) return {DERVO_USB_CHANGE_MISSED, latest_, {}};
  changed_.wait_for(lock, timeout, [&] { return latest_ > after; });
  if (latest_ == after) return {DERVO_USB_CHANGE_NONE, after, {}};
  // Checked again because the log may have moved past after + 1 during the wait.
  if (missed()) return {DERVO_USB_CHANGE_MISSED, latest_, {}};
  return *std::find_if(log_.begin(), log_.end(), [&](const Change& change) { return change.sequence == after + 1; });
}

void Watcher::Observe(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  Compare(std::move(names));
}

void Watcher::Nudge() {
  {
    std::lock_guard lock(mutex_);
    nudged_ = true;
  }
  changed_.notify_all();
}

bool Watcher::JustArrived(const std::string& name, Clock::duration window) {
  std::lock_guard lock(mutex_);
  const auto found = arrivals_.find(name);
  // Recorders in the constructor's first list have no entry here, so they do not count as just
  // arrived.
  return found != arrivals_.end() && Clock::now() - found->second < window;
}

}  // namespace dervo::usb
