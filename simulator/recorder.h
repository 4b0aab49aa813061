/* SPDX-License-Identifier: MIT */
// The simulated recorder: an AV/C disc subunit (0x18) and its unit (0xFF),
// answering each command frame with the one answer a recorder gives. It knows
// nothing of USB; the transport's sim backend puts it behind a control pipe.
//
//   Recorder recorder(DemoState());
//   Bytes answer = recorder.Execute(*ParseHex("00 18 08 80 00 01 00"));
//   // answer: 09 18 08 80 00 01 00
//
// CONTROL commands are carried out and answered ACCEPTED; STATUS and SPECIFIC
// INQUIRY commands it would accept are answered STABLE / IMPLEMENTED (0x0C)
// and change nothing; what it cannot do is REJECTED; an opcode, descriptor or
// form it does not know is NOT IMPLEMENTED. An answer never exceeds 512 bytes.
//
// A command changes the state in place, noting each step it makes, and a
// save that fails takes back exactly those steps: what a command costs does
// not grow with the disc.
//
// Not thread-safe: the owner serialises the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "simulator/state.h"
#include "simulator/undo_log.h"

namespace dervo::sim {

// Descriptors a controller opens: the five lists, the status descriptor and
// the disc subunit's identifier descriptor.
enum class DescriptorId : uint32_t {
  kDiscBlocks = 0x1000,
  kTracks = 0x1001,
  kDiscTitles = 0x1801,
  kHalfWidthTitles = 0x1802,
  kFullWidthTitles = 0x1803,
  kStatus = 0x80000,
  kIdentifier = 0x90000,
};
enum class OpenMode { kRead, kWrite };

struct Command;

class Recorder {
 public:
  // Saves a changed state; false when it could not, and the command that
  // made the change is then undone and answered REJECTED.
  using Persist = std::function<bool(const RecorderState&)>;

  explicit Recorder(RecorderState state, Persist persist = nullptr);

  // One command frame in, its final answer out.
  Bytes Execute(const Bytes& command);

  const RecorderState& State() const { return state_; }
  // The knobs in force: those of the disc file at first, then whatever C++
  // set; a fault that fires is cleared here, never in the disc file.
  const Knobs& ActiveKnobs() const { return knobs_; }
  void SetKnobs(const Knobs& knobs) { knobs_ = knobs; }
  // Consumes the one-shot transfer fault: true when this transfer must fail
  // (every one, while the recorder is unplugged).
  bool TakeTransferFault();
  // Consumes the stale-answer fault.
  bool TakeStaleAnswerFault();

  // Changes the state from outside (tests, tools): persisted like a command's
  // change; false when it could not be saved, and nothing changed.
  bool Modify(const std::function<void(RecorderState&)>& change);

  std::optional<OpenMode> OpenState(DescriptorId id) const;
  // What the last RESERVE and source plug commands set.
  uint8_t ReservedPriority() const { return reservedPriority_; }

 private:
  // The command families, each in its own file: descriptors.cpp, deck.cpp,
  // editing.cpp, recording.cpp.
  Bytes Dispatch(const Command& c);
  Bytes OpenDescriptor(const Command& c);
  Bytes ReadDescriptor(const Command& c);
  Bytes ReadInfoBlock(const Command& c);
  Bytes WriteInfoBlock(const Command& c);
  Bytes Position(const Command& c);
  Bytes Play(const Command& c);
  Bytes Stop(const Command& c);
  Bytes Power(const Command& c);
  Bytes Eject(const Command& c);
  Bytes Delete(const Command& c);
  Bytes Combine(const Command& c);
  Bytes Divide(const Command& c);
  Bytes Move(const Command& c);
  Bytes Record(const Command& c);
  Bytes Rehearsal(const Command& c);
  Bytes Plug(const Command& c);
  Bytes Reserve(const Command& c);

  bool IsReadable(DescriptorId id) const;
  bool IsWritable(DescriptorId id) const;
  Bytes IdentifierDescriptor() const;
  bool CanEdit() const;
  // After an edit of the track list: stopped at the start of the disc.
  void StopAndRewind();
  // The position within the current track; with the playClock knob it runs
  // on from where playing began, up to the track's last frame.
  uint32_t PlayedFrames();

  // The commands change the state through undo_ alone: a part of the state
  // through undo_.Set, the track list through these, which also keep the
  // totals. Each notes what takes it back.
  void InsertTrack(size_t at, Track track);
  void EraseTrack(size_t at);
  void EraseAllTracks();
  void MoveTrack(size_t from, size_t to);  // the track at `from` ends up at `to`
  void SetTrackFrames(size_t at, uint32_t frames);
  void SetTrackTitle(size_t at, Bytes Track::*title, Bytes value);
  // The same without a note, for the steps that take them back.
  void PutTrack(size_t at, Track track);
  Track TakeTrack(size_t at);
  void RotateTrack(size_t from, size_t to);
  void PutTrackFrames(size_t at, uint32_t frames);

  RecorderState state_;
  // What the command being answered changed, until it is saved.
  UndoLog undo_;
  // What state_'s tracks add up to, kept as they change.
  TrackTotals totals_;
  Persist persist_;
  Knobs knobs_;
  std::map<DescriptorId, OpenMode> open_;
  uint8_t reservedPriority_ = 0;
  uint8_t sourcePlug_[2] = {0, 0};
  // The play clock: the playback it runs from, and since when.
  std::optional<Playback> clocked_;
  std::chrono::steady_clock::time_point clockStart_{};
};

}  // namespace dervo::sim
