// The deck of a recorder: play, stop, seek, where it is and what it does,
// power, eject and load, with the words every failure is reported in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/recorder.h"

namespace dervo::app {

// What the deck does, from the operating-mode status byte, which the library
// passes on unread. The values are those of the simulated recorder: 0x00
// stopped, 0x01 playing, 0x02 paused (after a search, ready to play), 0x03
// recording, 0x04 no disc; nullptr for any other.
const char* OperatingStatusName(uint8_t status);

struct DeckStatus {
  uint32_t track = 0;       // from 1
  uint32_t positionMs = 0;  // within the track
  uint8_t status = 0;       // the operating-mode status byte
};
DeckStatus ReadDeckStatus(const Recorder& recorder);

// The play mode the library's own DervoPlayNthAudioTrack plays with.
inline constexpr uint32_t kPlayMode = 0x75;

// Plays from where the deck is (track 0), or finds `track` and plays it; a
// track the disc lacks is named so.
void Play(const Recorder& recorder, uint32_t track);
void StopPlaying(const Recorder& recorder);
void StopRecording(const Recorder& recorder);
// Goes to `track`, or to `timeMs` within it.
void Seek(const Recorder& recorder, uint32_t track, std::optional<int32_t> timeMs);

enum class PowerChange { kOn, kOff, kToggle };
void SwitchPower(const Recorder& recorder, PowerChange change);

void Eject(const Recorder& recorder);
// Loads the disc again after an eject: the simulated recorder keeps the disc
// it ejected and takes it back on the LOAD MEDIUM frame 00 18 C1 FF 70 00
// (eject is FF 60 00); a real recorder loads a disc when one is inserted and
// may refuse the frame. Fails when a disc is loaded already.
void LoadDisc(const Recorder& recorder);

// Whether a disc is loaded.
bool DiscLoaded(const Recorder& recorder);

}  // namespace dervo::app
