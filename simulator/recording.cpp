// SPDX-License-Identifier: MIT
// Recording: a new track, the rehearsal positions, the plugs, the reservation.
#include <algorithm>

#include "simulator/recorder.h"
#include "simulator/wire.h"

namespace dervo::sim {

Bytes Recorder::Record(const Command& c) {
  // FF mo 00 01 00 FF FF; the answer names the new track's index in place of FF FF
  if (c.n() != 7 || c.op(0) != 0xFF || !c.OperandsAre(2, {0x00, 0x01, 0x00})) return c.NotImplemented();
  const RecorderState& s = state_;
  if (!CanEdit()) return c.Rejected();
  if (s.disc.tracks.size() >= kTrackMax) return c.Rejected();
  const uint32_t wanted = static_cast<uint32_t>(uint64_t{s.recordSeconds} * 44100 / 512);
  const uint32_t frames =
      std::min(wanted, FramesThatFit(s.disc, totals_.clusters, s.recordingMode.formatCode, s.recordingMode.mono));
  if (frames == 0) return c.Rejected();  // the disc is full
  if (!c.carryOut) return c.Accepted();
  Track track;
  track.formatCode = s.recordingMode.formatCode;
  track.mono = s.recordingMode.mono;
  track.frames = frames;
  const auto index = static_cast<uint16_t>(s.disc.tracks.size());
  InsertTrack(index, std::move(track));
  undo_.Set(state_.playback, Playback{index, 0, kModeRecording});
  Bytes answer = c.Accepted();
  Put16(answer, 3 + 5, index);
  return answer;
}

Bytes Recorder::Rehearsal(const Command& c) {
  // FF mo 00 00 00, then two or four positions 00 th tl hh mm ss ff
  if ((c.n() != 19 && c.n() != 33) || c.op(0) != 0xFF || !c.OperandsAre(2, {0x00, 0x00, 0x00}))
    return c.NotImplemented();
  const RecorderState& s = state_;
  if (!s.disc.loaded) return c.Rejected();
  for (size_t at = 5; at < c.n(); at += 7) {
    if (c.op(at) != 0x00) return c.NotImplemented();
    const uint16_t index = c.op16(at + 1);
    if (index >= s.disc.tracks.size()) return c.Rejected();
    const auto ms = TimeCodeMs(&c.f[3 + at + 3]);
    if (!ms || MsToFrames(*ms) > s.disc.tracks[index].frames) return c.Rejected();
  }
  return c.Accepted();
}

Bytes Recorder::Plug(const Command& c) {
  // FF 01 00 00 00 88 08 x1 x2 00                          the source plug
  // FF 01 00 01 00 88 07 80 E0 01 10 fc mb wh wl           the destination plug: the recording mode
  if (c.n() == 10 && c.OperandsAre(0, {0xFF, 0x01, 0x00, 0x00, 0x00, 0x88, 0x08}) && c.op(9) == 0x00) {
    if (c.carryOut) {
      sourcePlug_[0] = c.op(7);
      sourcePlug_[1] = c.op(8);
    }
    return c.Accepted();
  }
  if (c.n() != 15 || !c.OperandsAre(0, {0xFF, 0x01, 0x00, 0x01, 0x00, 0x88, 0x07, 0x80, 0xE0, 0x01, 0x10}))
    return c.NotImplemented();
  if (!IsRecordingFormat(c.op(11)) || state_.playback.status == kModeRecording) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  undo_.Set(state_.recordingMode, RecordingMode{c.op(11), c.op(12), c.op16(13)});
  return c.Accepted();
}

Bytes Recorder::Reserve(const Command& c) {
  // pp FF x 12
  if (c.n() != 13) return c.NotImplemented();
  if (c.carryOut) reservedPriority_ = c.op(0);
  return c.Accepted();
}

}  // namespace dervo::sim
