// SPDX-License-Identifier: MIT
#include "web/track_ids.h"

namespace dervo::web {

// Keeps one id per track, that of track n at index n - 1. Edits reshape the list in step with the
// disc. One that does not fit empties it, and the next read numbers every track from a counter
// that never restarts.
const std::vector<uint64_t>& TrackIds::Of(size_t count) {
  if (!known_ || ids_.size() != count) {
    ids_.clear();
    for (size_t i = 0; i < count; ++i) ids_.push_back(next_++);
    known_ = true;
  }
  return ids_;
}

void TrackIds::Moved(uint32_t from, uint32_t to) {
  if (!Has(from) || !Has(to)) return Forget();
  const uint64_t id = ids_[from - 1];
  ids_.erase(ids_.begin() + (from - 1));
  // The erase has shifted later ids down: with 1 2 3, Moved(1, 3) leaves 2 3, then gives 2 3 1.
  ids_.insert(ids_.begin() + (to - 1), id);
}

void TrackIds::Deleted(uint32_t track) {
  if (!Has(track)) return Forget();
  ids_.erase(ids_.begin() + (track - 1));
}

void TrackIds::Divided(uint32_t track) {
  if (!Has(track)) return Forget();
  ids_.insert(ids_.begin() + track, next_++);
}

void TrackIds::Combined(uint32_t first, uint32_t second) {
  // Only neighbours in order have a place for the whole that is certain.
  if (!Has(first) || second != first + 1 || !Has(second)) return Forget();
  ids_.erase(ids_.begin() + (second - 1));
}

void TrackIds::Erased() {
  ids_.clear();
  known_ = true;
}

void TrackIds::Forget() {
  known_ = false;
  ids_.clear();
}

}  // namespace dervo::web
