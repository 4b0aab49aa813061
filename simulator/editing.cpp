// SPDX-License-Identifier: MIT
// Editing the track list: delete, combine, divide, move. Each edit carried
// out stops playing and goes back to track 1 at 0 ms (StopAndRewind), as
// DervoAPI.h tells hosts; the title writes (descriptors.cpp) leave playing be.
#include <algorithm>

#include "simulator/recorder.h"
#include "simulator/wire.h"

namespace dervo::sim {

Bytes Recorder::Delete(const Command& c) {
  // FF 01 00 20 10 01 th tl (one track) | FF 00 00 (every track)
  const bool all = c.n() == 3 && c.OperandsAre(0, {0xFF, 0x00, 0x00});
  const auto index = c.n() == 8 && c.OperandsAre(0, {0xFF, 0x01, 0x00}) ? c.TrackAt(3) : std::nullopt;
  if (!all && !index) return c.NotImplemented();
  const RecorderState& s = state_;
  if (!CanEdit()) return c.Rejected();
  if (index && *index >= s.disc.tracks.size()) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  if (all) {
    EraseAllTracks();
  } else {
    EraseTrack(*index);
  }
  StopAndRewind();
  return c.Accepted();
}

Bytes Recorder::Combine(const Command& c) {
  // FF 00 00 20 10 01 ah al 20 10 01 bh bl: joins track b onto track a, which must precede it
  if (c.n() != 13 || !c.OperandsAre(0, {0xFF, 0x00, 0x00})) return c.NotImplemented();
  const auto a = c.TrackAt(3), b = c.TrackAt(8);
  if (!a || !b) return c.NotImplemented();
  const RecorderState& s = state_;
  if (!CanEdit()) return c.Rejected();
  const auto& tracks = s.disc.tracks;
  if (*a >= tracks.size() || *b >= tracks.size() || *b != *a + 1) return c.Rejected();
  if (tracks[*a].formatCode != tracks[*b].formatCode || tracks[*a].mono != tracks[*b].mono) return c.Rejected();
  if (uint64_t{tracks[*a].frames} + tracks[*b].frames > UINT32_MAX) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  SetTrackFrames(*a, tracks[*a].frames + tracks[*b].frames);
  EraseTrack(*b);
  StopAndRewind();
  return c.Accepted();
}

Bytes Recorder::Divide(const Command& c) {
  // FF 00 00 20 10 01 th tl 00 hh mm ss ff: two tracks, the first as long as the time
  if (c.n() != 13 || !c.OperandsAre(0, {0xFF, 0x00, 0x00}) || c.op(8) != 0x00) return c.NotImplemented();
  const auto index = c.TrackAt(3);
  if (!index) return c.NotImplemented();
  const RecorderState& s = state_;
  if (!CanEdit()) return c.Rejected();
  if (*index >= s.disc.tracks.size()) return c.Rejected();
  const auto ms = TimeCodeMs(&c.f[3 + 9]);
  if (!ms) return c.Rejected();
  const uint32_t at = MsToFrames(*ms);
  const Track& whole = s.disc.tracks[*index];
  if (at == 0 || at >= whole.frames) return c.Rejected();
  Track first = whole, second = whole;
  first.frames = at;
  second.frames = whole.frames - at;
  second.halfTitle.clear();
  second.fullTitle.clear();
  // The two parts take whole clusters each, which may be one more than before.
  if (totals_.clusters - TrackClusters(whole) + TrackClusters(first) + TrackClusters(second) > CapacityClusters(s.disc))
    return c.Rejected();
  if (s.disc.tracks.size() >= kTrackMax) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  SetTrackFrames(*index, first.frames);
  InsertTrack(*index + 1, std::move(second));
  StopAndRewind();
  return c.Accepted();
}

Bytes Recorder::Move(const Command& c) {
  // FF 00 00 20 10 01 fh fl 20 10 01 th tl: the track at f ends up at t
  if (c.n() != 13 || !c.OperandsAre(0, {0xFF, 0x00, 0x00})) return c.NotImplemented();
  const auto from = c.TrackAt(3), to = c.TrackAt(8);
  if (!from || !to) return c.NotImplemented();
  const RecorderState& s = state_;
  if (!CanEdit()) return c.Rejected();
  if (*from >= s.disc.tracks.size() || *to >= s.disc.tracks.size()) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  MoveTrack(*from, *to);
  StopAndRewind();
  return c.Accepted();
}

}  // namespace dervo::sim
