// SPDX-License-Identifier: MIT
#include "simulator/recorder.h"

#include <algorithm>

#include "simulator/wire.h"

namespace dervo::sim {

// Runs command frames against a recorder state in memory and has each change persisted. Execute
// handles short frames and injected faults and hands the rest to Dispatch, which picks a handler
// by subunit and opcode. The track steps below change the list and note their inverse in undo_;
// Execute then persists once per command, or undoes the steps if that fails. Modify works apart
// from this, on a copy of the state. totals_ has to follow every change to the track list, and
// faults are used up in knobs_, not in state_.
Recorder::Recorder(RecorderState state, Persist persist)
    : state_(std::move(state)), totals_(Totals(state_.disc)), persist_(std::move(persist)), knobs_(state_.knobs) {}

// While unplugged, every call reports a fault and the countdown stands still. Otherwise
// failTransfer counts calls: at 3, two pass, the third fails, and the 0 it leaves switches the
// fault off.
bool Recorder::TakeTransferFault() {
  if (knobs_.unplugged) return true;
  if (knobs_.faults.failTransfer == 0) return false;
  return --knobs_.faults.failTransfer == 0;
}

bool Recorder::TakeStaleAnswerFault() {
  const bool stale = knobs_.faults.staleAnswer;
  knobs_.faults.staleAnswer = false;
  return stale;
}

std::optional<OpenMode> Recorder::OpenState(DescriptorId id) const {
  auto it = open_.find(id);
  if (it == open_.end()) return std::nullopt;
  return it->second;
}

bool Recorder::Modify(const std::function<void(RecorderState&)>& change) {
  // Any change at all: the whole state is its undo.
  RecorderState next = state_;
  change(next);
  // Persisting comes before the swap, so a refusal leaves state_ and totals_ untouched.
  if (persist_ && !persist_(next)) return false;
  state_ = std::move(next);
  totals_ = Totals(state_.disc);
  return true;
}

Bytes Recorder::Execute(const Bytes& command) {
  if (command.size() < 3) {
    Bytes frame = command;
    // Padded with zeros so that the echoed frame has its first three bytes; a lone 0x01 becomes 01
    // 00 00.
    frame.resize(3, 0);
    return usb::EchoAnswer(std::move(frame), kResponseNotImplemented);
  }
  // Answered before Dispatch, so the rejected command changes nothing. A frame that is too short
  // returns earlier and does not use up this fault.
  if (knobs_.faults.rejectNext) {
    knobs_.faults.rejectNext = false;
    return usb::EchoAnswer(command, kResponseRejected);
  }
  const uint8_t ctype = command[0];
  Bytes answer;
  if (ctype == kCtypeNotify || ctype > kCtypeGeneralInquiry) {
    answer = usb::EchoAnswer(command, kResponseNotImplemented);
  } else {
    answer = Dispatch(Command{command, ctype, ctype == kCtypeControl});
  }
  // Only a command that noted a step is persisted; a mere query costs no save.
  if (!undo_.Empty()) {
    if (persist_ && !persist_(state_)) {
      // The change could not be kept: undo it, and say so.
      undo_.Undo();
      answer = usb::EchoAnswer(command, kResponseRejected);
    } else {
      // Once kept, the steps must go, or a later command's failure would take this one back as
      // well.
      undo_.Forget();
    }
  }
  // Applied after persisting: the command has its effect, and only its answer is one byte too
  // long.
  if (knobs_.faults.wrongLengthNext) {
    knobs_.faults.wrongLengthNext = false;
    answer.push_back(0x00);
  }
  return answer;
}

Bytes Recorder::Dispatch(const Command& c) {
  struct Route {
    uint8_t subunit;
    uint8_t opcode;
    Bytes (Recorder::*handler)(const Command&);
  };
  static constexpr Route kRoutes[] = {
      // descriptors.cpp
      {kDiscSubunit, kOpOpenDescriptor, &Recorder::OpenDescriptor},
      {kDiscSubunit, kOpReadDescriptor, &Recorder::ReadDescriptor},
      {kDiscSubunit, kOpReadInfoBlock, &Recorder::ReadInfoBlock},
      {kDiscSubunit, kOpWriteInfoBlock, &Recorder::WriteInfoBlock},
      // deck.cpp
      {kDiscSubunit, kOpPosition, &Recorder::Position},
      {kDiscSubunit, kOpPlay, &Recorder::Play},
      {kDiscSubunit, kOpStop, &Recorder::Stop},
      {kDiscSubunit, kOpEject, &Recorder::Eject},
      {kUnit, kOpPower, &Recorder::Power},
      // editing.cpp
      {kDiscSubunit, kOpDelete, &Recorder::Delete},
      {kDiscSubunit, kOpCombine, &Recorder::Combine},
      {kDiscSubunit, kOpDivide, &Recorder::Divide},
      {kDiscSubunit, kOpMove, &Recorder::Move},
      // recording.cpp
      {kDiscSubunit, kOpRecord, &Recorder::Record},
      {kDiscSubunit, kOpRehearsal, &Recorder::Rehearsal},
      {kDiscSubunit, kOpPlug, &Recorder::Plug},
      {kUnit, kOpReserve, &Recorder::Reserve},
  };
  const uint8_t subunit = c.f[1];
  const uint8_t opcode = c.f[2];
  const Route* route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                    [&](const Route& r) { return r.subunit == subunit && r.opcode == opcode; });
  if (route == std::end(kRoutes)) return c.NotImplemented();
  // An inquiry is settled by the table alone: no handler runs, and it is answered in standby too.
  if (c.ctype == kCtypeGeneralInquiry) return c.Respond(kResponseImplemented);
  // In standby only the unit listens.
  if (subunit == kDiscSubunit && !state_.powerOn) return c.Rejected();
  return (this->*route->handler)(c);
}

// The track list changes only on a loaded disc that may be written, and not
// while a recording runs.
bool Recorder::CanEdit() const {
  return state_.disc.loaded && !state_.disc.writeProtected && state_.playback.status != kModeRecording;
}

// The new status depends on disc.loaded, so a caller that changes the flag must do so first.
void Recorder::StopAndRewind() {
  undo_.Set(state_.playback, Playback{0, 0, state_.disc.loaded ? kModeStopped : kModeNoDisc});
}

// ---- the track list -------------------------------------------------------------
// Each change notes the change that takes it back, by index: a step never
// holds on to an element of the list, which the steps after it may move.

void Recorder::InsertTrack(size_t at, Track track) {
  PutTrack(at, std::move(track));
  undo_.Add([this, at] { TakeTrack(at); });
}

void Recorder::EraseTrack(size_t at) {
  // TakeTrack runs while the capture is built, so the track is already out of the list, and owned
  // by the undo step, when Add is called.
  undo_.Add([this, at, track = TakeTrack(at)]() mutable { PutTrack(at, std::move(track)); });
}

void Recorder::EraseAllTracks() {
  std::vector<Track> tracks;
  tracks.swap(state_.disc.tracks);
  // Swapping keeps the old list without copying a track, and the saved totals spare a recount on
  // undo.
  undo_.Add([this, tracks = std::move(tracks), totals = totals_]() mutable {
    state_.disc.tracks.swap(tracks);
    totals_ = totals;
  });
  totals_ = TrackTotals{};
}

void Recorder::MoveTrack(size_t from, size_t to) {
  RotateTrack(from, to);
  undo_.Add([this, from, to] { RotateTrack(to, from); });
}

void Recorder::SetTrackFrames(size_t at, uint32_t frames) {
  // The old length is captured before PutTrackFrames overwrites it; this order must stay.
  undo_.Add([this, at, old = state_.disc.tracks[at].frames] { PutTrackFrames(at, old); });
  PutTrackFrames(at, frames);
}

void Recorder::SetTrackTitle(size_t at, Bytes Track::*title, Bytes value) {
  Bytes& part = state_.disc.tracks[at].*title;
  // The undo step looks the track up by index again, since the reference `part` may dangle once
  // the list changes.
  undo_.Add([this, at, title, old = std::move(part)]() mutable { state_.disc.tracks[at].*title = std::move(old); });
  part = std::move(value);
}

void Recorder::PutTrack(size_t at, Track track) {
  // Counted first, because the next line moves the track away.
  totals_.Add(track);
  state_.disc.tracks.insert(state_.disc.tracks.begin() + static_cast<std::ptrdiff_t>(at), std::move(track));
}

Track Recorder::TakeTrack(size_t at) {
  auto& tracks = state_.disc.tracks;
  Track track = std::move(tracks[at]);
  tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(at));
  totals_.Remove(track);
  return track;
}

// `to` is the index the track has afterwards. With A B C D, from 1 to 3 gives A C D B, and from 3
// to 1 restores it, which is why swapped arguments undo a move. Equal indexes do nothing.
void Recorder::RotateTrack(size_t from, size_t to) {
  const auto first = state_.disc.tracks.begin();
  const auto f = static_cast<std::ptrdiff_t>(from), t = static_cast<std::ptrdiff_t>(to);
  if (from < to) std::rotate(first + f, first + f + 1, first + t + 1);
  if (to < from) std::rotate(first + t, first + f, first + f + 1);
}

void Recorder::PutTrackFrames(size_t at, uint32_t frames) {
  Track& track = state_.disc.tracks[at];
  // The track must leave the totals with its old length and rejoin with the new one, or they would
  // drift from the list.
  totals_.Remove(track);
  track.frames = frames;
  totals_.Add(track);
}

}  // namespace dervo::sim
