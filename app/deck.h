// The deck: play, stop, seek, the play position and status, power, eject.
// Each throws a Failure as dervo reports it.
#pragma once

#include <cstdint>
#include <optional>

#include "app/outcome.h"
#include "app/recorder.h"

namespace dervo::app {

// Plays from where the deck is (`track` 0), or finds `track` and plays it.
Outcome Play(const Recorder& recorder, uint32_t track);
// Stops playing, or with `recording` stops recording.
Outcome Stop(const Recorder& recorder, bool recording);
// Goes to the start of `track`, or to `timeMs` within it.
Outcome Seek(const Recorder& recorder, uint32_t track, std::optional<int32_t> timeMs);

enum class PowerChange { kOn, kOff, kToggle };
Outcome SetPower(const Recorder& recorder, PowerChange change);
Outcome Eject(const Recorder& recorder);

// Where the deck is and the recorder's operating-mode status byte, as the
// recorder gives it (the library does not interpret it).
struct PlayStatus {
  uint32_t track = 0;
  uint32_t positionMs = 0;
  uint8_t status = 0;
};
PlayStatus ReadStatus(const Recorder& recorder);
// {"track", "positionMs", "position", "status"}: what `dervo --json status` prints.
Json StatusJson(const PlayStatus& status);

}  // namespace dervo::app
