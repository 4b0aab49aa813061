/* SPDX-License-Identifier: MIT */
// The deck: play, stop, seek, the play position and status, power, eject and
// load. Each throws a Failure as dervo reports it.
#pragma once

#include <cstdint>
#include <optional>

#include "app/outcome.h"
#include "app/recorder.h"
#include "app/words.h"

namespace dervo::app {

// The play mode the library's own DervoPlayNthAudioTrack plays with.
inline constexpr uint32_t kPlayMode = 0x75;

// Plays from where the deck is (`track` 0), or finds `track` and plays it; a
// track the disc lacks is named so.
Outcome Play(const Recorder& recorder, uint32_t track);
// Stops playing, or with `recording` stops recording; a deck that does
// something else is left as it is, and the note says nothing was recording.
Outcome Stop(const Recorder& recorder, bool recording);
// Goes to the start of `track`, or to `timeMs` within it.
Outcome Seek(const Recorder& recorder, uint32_t track, std::optional<int32_t> timeMs);

enum class PowerChange { kOn, kOff, kToggle };
// "on" and "off" are also the power as the documents report it.
inline constexpr EnumWord<PowerChange> kPowerWords[] = {
    {PowerChange::kOn, "on"}, {PowerChange::kOff, "off"}, {PowerChange::kToggle, "toggle"}};
// A toggle says the state it came to, as the recorder reports it.
Outcome SetPower(const Recorder& recorder, PowerChange change);
// Ejects the disc; a recorder with none says so.
Outcome Eject(const Recorder& recorder);
// Loads the disc again after an eject: the simulated recorder keeps the disc
// it ejected and takes it back on the LOAD MEDIUM frame 00 18 C1 FF 70 00
// (eject is FF 60 00); a real recorder loads a disc when one is inserted and
// may refuse the frame. Fails when a disc is loaded already.
Outcome LoadDisc(const Recorder& recorder);
// Whether a disc is loaded.
bool DiscLoaded(const Recorder& recorder);

// What the deck does, from the operating-mode status byte, which the library
// passes on unread. The values are those of the simulated recorder: 0x00
// stopped, 0x01 playing, 0x02 paused (after a search, ready to play), 0x03
// recording, 0x04 no disc; nullptr for any other.
const char* OperatingStatusName(uint8_t status);

// Where the deck is and the recorder's operating-mode status byte, as the
// recorder gives it (the library does not interpret it).
struct PlayStatus {
  uint32_t track = 0;
  uint32_t positionMs = 0;
  uint8_t status = 0;
};
PlayStatus ReadStatus(const Recorder& recorder);
// {"track", "positionMs", "position", "status", "state"}: what `dervo --json
// status` prints; "state" is OperatingStatusName's word, or null.
Json StatusJson(const PlayStatus& status);

}  // namespace dervo::app
