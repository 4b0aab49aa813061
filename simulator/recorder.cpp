#include "simulator/recorder.h"

#include <algorithm>

#include "simulator/wire.h"

namespace dervo::sim {

Recorder::Recorder(RecorderState state, Persist persist)
    : state_(std::move(state)), persist_(std::move(persist)), knobs_(state_.knobs) {}

bool Recorder::TakeTransferFault() {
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
  RecorderState next = state_;
  change(next);
  if (persist_ && !persist_(next)) return false;
  state_ = std::move(next);
  return true;
}

Bytes Recorder::Execute(const Bytes& command) {
  if (command.size() < 3) {
    Bytes answer = command;
    answer.resize(3, 0);
    answer[0] = kNotImplemented;
    return answer;
  }
  if (knobs_.faults.rejectNext) {
    knobs_.faults.rejectNext = false;
    Bytes answer = command;
    answer[0] = kRejected;
    return answer;
  }
  work_ = state_;
  dirty_ = false;
  const auto openBefore = open_;
  const uint8_t ctype = command[0];
  Bytes answer;
  if (ctype == kCtypeNotify || ctype > kCtypeGeneralInquiry) {
    answer = command;
    answer[0] = kNotImplemented;
  } else {
    answer = Dispatch(Command{command, ctype, ctype == kCtypeControl});
  }
  if (dirty_) {
    if (persist_ && !persist_(work_)) {
      // The change could not be kept: undo it, and say so.
      open_ = openBefore;
      answer = command;
      answer[0] = kRejected;
    } else {
      state_ = std::move(work_);
    }
  }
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
  if (c.ctype == kCtypeGeneralInquiry) return c.Respond(kImplemented);
  // In standby only the unit listens.
  if (subunit == kDiscSubunit && !work_.powerOn) return c.Rejected();
  return (this->*route->handler)(c);
}

// The track list changes only on a loaded disc that may be written, and not
// while a recording runs.
bool Recorder::CanEdit() const {
  return work_.disc.loaded && !work_.disc.writeProtected && work_.playback.status != kModeRecording;
}

void Recorder::StopAndRewind(RecorderState& s) const {
  s.playback = Playback{0, 0, s.disc.loaded ? kModeStopped : kModeNoDisc};
}

}  // namespace dervo::sim
