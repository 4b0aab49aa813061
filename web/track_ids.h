/* SPDX-License-Identifier: MIT */
// Names for the tracks that last while the server runs. The recorder knows a
// track only by its place, but every change the pages make runs here, so the
// server can follow each track through moves, deletes, divides and combines;
// a page ties what it has open (a title editor) to a track's id, not its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dervo::web {

class TrackIds {
 public:
  // The ids of the disc's tracks in their order, the disc having `count`:
  // those followed so far, or new ones for every track when they are not
  // known (the first read, a change whose effect is not known, a count that
  // is not the one followed). An id is never given twice.
  const std::vector<uint64_t>& Of(size_t count);

  // What a change that succeeded did to the places (tracks from 1); one that
  // does not fit the tracks followed forgets them.
  void Moved(uint32_t from, uint32_t to);
  void Deleted(uint32_t track);
  void Divided(uint32_t track);  // the second part is a new track after it
  void Combined(uint32_t first, uint32_t second);
  void Erased();
  // The tracks' ids start over at the next read: another disc, or a change
  // whose effect cannot be known.
  void Forget();

 private:
  bool Has(uint32_t track) const { return known_ && track >= 1 && track <= ids_.size(); }

  bool known_ = false;
  std::vector<uint64_t> ids_;
  uint64_t next_ = 1;
};

}  // namespace dervo::web
