// SPDX-License-Identifier: MIT
// The deck: positioning, play and stop, power, eject.
#include <algorithm>

#include "simulator/recorder.h"
#include "simulator/wire.h"

namespace dervo::sim {
namespace {

constexpr uint8_t kPowerOn = 0x70;
constexpr uint8_t kPowerOff = 0x60;
constexpr uint8_t kPowerQuery = 0x7F;
// The forms of a positioning command.
constexpr uint8_t kPositionTime = 0x00;         // a time within a track
constexpr uint8_t kPositionSearch = 0x01;       // the start of a track, ready to play
constexpr uint8_t kPositionTrackNumber = 0x10;  // the start of a track, by number

}  // namespace

Bytes Recorder::Position(const Command& c) {
  // FF 01 00 00 00 00 th tl              search: to the start of track index th tl, ready to play
  // FF 10 00 00 00 00 nh nl              to the start of track number nh nl (from 1)
  // FF 00 00 00 00 00 th tl hh mm ss ff  to a time within track index th tl
  if ((c.n() != 8 && c.n() != 12) || c.op(0) != 0xFF) return c.NotImplemented();
  const uint8_t mode = c.op(1);
  if (!((mode == kPositionSearch || mode == kPositionTrackNumber) && c.n() == 8) &&
      !(mode == kPositionTime && c.n() == 12))
    return c.NotImplemented();
  const RecorderState& s = state_;
  if (!s.disc.loaded || s.playback.status == kModeRecording) return c.Rejected();
  const uint16_t value = c.op16(6);
  if (mode == kPositionTrackNumber && value == 0) return c.Rejected();
  const uint16_t index = mode == kPositionTrackNumber ? value - 1 : value;
  if (index >= s.disc.tracks.size()) return c.Rejected();
  uint32_t frames = 0;
  if (mode == kPositionTime) {
    const auto ms = TimeCodeMs(&c.f[3 + 8]);
    if (!ms) return c.Rejected();
    frames = MsToFrames(*ms);
    if (frames >= s.disc.tracks[index].frames) return c.Rejected();
  }
  if (!c.carryOut) return c.Accepted();
  Playback next = s.playback;
  next.track = index;
  next.frames = frames;
  if (mode == kPositionSearch) next.status = kModePaused;
  undo_.Set(state_.playback, next);
  return c.Accepted();
}

Bytes Recorder::Play(const Command& c) {
  // FF mm 00 00 00
  if (c.n() != 5 || c.op(0) != 0xFF) return c.NotImplemented();
  const RecorderState& s = state_;
  if (!s.disc.loaded || s.disc.tracks.empty() || s.playback.status == kModeRecording) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  Playback next = s.playback.track < s.disc.tracks.size() ? s.playback : Playback{};
  next.status = kModePlaying;
  undo_.Set(state_.playback, next);
  clocked_ = next;  // the clock runs from the play, not from the first read
  clockStart_ = std::chrono::steady_clock::now();
  return c.Accepted();
}

uint32_t Recorder::PlayedFrames() {
  const Playback& p = state_.playback;
  if (!knobs_.playClock || p.status != kModePlaying || p.track >= state_.disc.tracks.size()) {
    clocked_.reset();
    return p.frames;
  }
  const auto now = std::chrono::steady_clock::now();
  // Any change of the playback (another track, a new position) starts the clock again.
  if (clocked_ != p) {
    clocked_ = p;
    clockStart_ = now;
  }
  const auto ms =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - clockStart_).count());
  const uint64_t frames = p.frames + ms * 44100 / 512 / 1000;
  const uint32_t last = std::max<uint32_t>(state_.disc.tracks[p.track].frames, 1) - 1;
  return static_cast<uint32_t>(std::min<uint64_t>(frames, last));
}

Bytes Recorder::Stop(const Command& c) {
  // FF 00 00 mm 00: mm 0 stops playing, 1 stops recording
  if (c.n() != 5 || c.op(0) != 0xFF) return c.NotImplemented();
  const uint8_t mode = c.op(3);
  if (mode > 1) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  Playback next = state_.playback;
  if (mode == 0 && (next.status == kModePlaying || next.status == kModePaused)) {
    next.status = kModeStopped;
    next.frames = 0;
    undo_.Set(state_.playback, next);
  } else if (mode == 1 && next.status == kModeRecording) {
    next.status = kModeStopped;
    undo_.Set(state_.playback, next);
  }
  return c.Accepted();
}

Bytes Recorder::Power(const Command& c) {
  // pp: 70 on, 60 off; a STATUS with 7F asks for the state
  if (c.n() != 1) return c.NotImplemented();
  const uint8_t pp = c.op(0);
  if (c.ctype == kCtypeStatus) {
    if (pp != kPowerQuery) return c.Rejected();
    Bytes answer = c.Respond(kResponseImplemented);
    answer[3] = state_.powerOn ? kPowerOn : kPowerOff;
    return answer;
  }
  if (pp != kPowerOn && pp != kPowerOff) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  const bool on = pp == kPowerOn;
  if (on != state_.powerOn) {
    undo_.Set(state_.powerOn, on);
    if (!on) {
      if (state_.playback.status != kModeNoDisc) {
        Playback next = state_.playback;
        next.status = kModeStopped;
        undo_.Set(state_.playback, next);
      }
      undo_.Set(open_, {});  // standby forgets every controller's descriptors
    }
  }
  return c.Accepted();
}

Bytes Recorder::Eject(const Command& c) {
  // FF 60 00 ejects; FF 70 00 loads again the disc the simulated recorder
  // keeps after an eject, as a tray closing on it would.
  if (c.n() == 3 && c.OperandsAre(0, {0xFF, 0x70, 0x00})) {
    if (state_.disc.loaded) return c.Rejected();
    if (!c.carryOut) return c.Accepted();
    undo_.Set(state_.disc.loaded, true);
    StopAndRewind();
    return c.Accepted();
  }
  if (c.n() != 3 || !c.OperandsAre(0, {0xFF, 0x60, 0x00})) return c.NotImplemented();
  if (!state_.disc.loaded || state_.playback.status == kModeRecording) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  undo_.Set(state_.disc.loaded, false);
  StopAndRewind();
  auto open = open_;
  std::erase_if(open, [](const auto& entry) { return IsList(entry.first); });
  undo_.Set(open_, std::move(open));
  return c.Accepted();
}

}  // namespace dervo::sim
