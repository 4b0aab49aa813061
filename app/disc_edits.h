/* SPDX-License-Identifier: MIT */
// Changes to the tracks on the disc: delete, erase, move, divide, combine.
// Each throws a Failure that says why the recorder refused, where it can.
#pragma once

#include <cstdint>
#include <string>

#include "app/outcome.h"
#include "app/recorder.h"

namespace dervo::app {

// Why the recorder refuses a divide or a combine whatever the disc holds
// ("a track cannot be combined with itself"), or "": known from the
// arguments alone, so such a command is refused before anything is sent.
std::string DivideRefusal(int32_t timeMs);
std::string CombineRefusal(uint32_t first, uint32_t second);

Outcome DeleteTrack(const Recorder& recorder, uint32_t track);
Outcome EraseDisc(const Recorder& recorder);
// Moves track `from` to position `to`.
Outcome MoveTrack(const Recorder& recorder, uint32_t from, uint32_t to);
// Divides `track` at `timeMs`, where the second part begins; with `dryRun`
// only asks the recorder whether it would. Either throws a Failure of
// kind kUsage with the refusal above before sending anything.
Outcome DivideTrack(const Recorder& recorder, uint32_t track, int32_t timeMs, bool dryRun);
Outcome CombineTracks(const Recorder& recorder, uint32_t first, uint32_t second, bool dryRun);

}  // namespace dervo::app
