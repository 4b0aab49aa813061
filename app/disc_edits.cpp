// SPDX-License-Identifier: MIT
#include "app/disc_edits.h"

#include <algorithm>

#include "DervoAPI.h"
#include "app/failure.h"
#include "app/time_text.h"

namespace dervo::app {

// Changes the tracks on the disc, one library call for each edit, and reports the result as an
// Outcome with a note and JSON. Dividing and combining first test their arguments with the refusal
// functions, where an empty string means no objection, and only then ask the recorder. A dry run
// makes the same call with another control value, so it is the recorder that judges it. Every
// failed call goes through CheckChange, with the tracks concerned where there are some.
std::string DivideRefusal(int32_t timeMs) {
  if (timeMs > 0) return "";
  return "the first part would be empty: TIME is where the second part begins, after the start of the track";
}

// Only a second track right after the first passes: 3 and 4 give "". For 4 and 3 the answer
// suggests "combine 3 4", and 2 and 5 are refused as not adjacent.
std::string CombineRefusal(uint32_t first, uint32_t second) {
  if (first == second) return "a track cannot be combined with itself";
  if (second == first + 1) return "";
  if (first == second + 1) {
    return "B must be the track after A: combine " + std::to_string(second) + " " + std::to_string(first);
  }
  return "tracks " + std::to_string(first) + " and " + std::to_string(second) +
         " are not next to each other: combine joins track A and the track after it";
}

namespace {

// Turns a refusal into a usage Failure that begins with what was tried; an empty refusal lets the
// caller go on.
void Refuse(const std::string& what, const std::string& refusal) {
  if (!refusal.empty()) throw Failure(what + ": " + refusal, FailureKind::kUsage);
}

}  // namespace

Outcome DeleteTrack(const Recorder& recorder, uint32_t track) {
  // This call succeeds with 0, while the calls that erase and move succeed with nonzero.
  recorder.CheckChange(DervoDeleteFile(recorder.handle(), track) == 0, "delete " + TrackName(track), {.track = track});
  Outcome outcome;
  outcome.note = "Deleted track " + std::to_string(track) + ".";
  outcome.json.Set("deleted", track);
  return outcome;
}

Outcome EraseDisc(const Recorder& recorder) {
  recorder.CheckChange(DervoAllDelete(recorder.handle()) != 0, "delete every track");
  Outcome outcome;
  outcome.note = "Deleted every track.";
  outcome.json.Set("erased", true);
  return outcome;
}

Outcome MoveTrack(const Recorder& recorder, uint32_t from, uint32_t to) {
  recorder.CheckChange(DervoMoveAudioTrack(recorder.handle(), from, to) != 0,
                       "move " + TrackName(from) + " to position " + std::to_string(to),
                       {.track = from, .secondTrack = to});
  Outcome outcome;
  outcome.note = "Moved track " + std::to_string(from) + " to position " + std::to_string(to) + ".";
  outcome.json.Set("from", from).Set("to", to);
  return outcome;
}

Outcome DivideTrack(const Recorder& recorder, uint32_t track, int32_t timeMs, bool dryRun) {
  // The text is made before the time is checked, because the refusal quotes it. Without the clamp
  // to 0, a time of -5 would turn into 4294967291 when cast to unsigned.
  const std::string at = FormatTime(static_cast<uint32_t>(std::max(timeMs, 0)));
  const std::string what = std::string(dryRun ? "ask about dividing " : "divide ") + TrackName(track) + " at " + at;
  // Must come before the library call, so that a time of 0 or less is refused with nothing sent.
  Refuse(what, DivideRefusal(timeMs));
  recorder.CheckChange(DervoDivideAudioTrack(recorder.handle(), track, timeMs, ControlOf(dryRun)) == DERVO_S_OK, what,
                       {.track = track, .timeMs = timeMs});
  // Both wordings are handed over with the dry-run flag, since a dry run has divided nothing and
  // must not say that it did.
  Outcome outcome = Judged(dryRun, "Divided track " + std::to_string(track) + " at " + at + ".",
                           "divide track " + std::to_string(track) + " at " + at);
  outcome.json.Set("track", track).Set("atMs", timeMs).Set("at", at);
  return outcome;
}

Outcome CombineTracks(const Recorder& recorder, uint32_t first, uint32_t second, bool dryRun) {
  const std::string tracks = std::to_string(first) + " and " + std::to_string(second);
  const std::string what = std::string(dryRun ? "ask about combining " : "combine ") + "tracks " + tracks;
  Refuse(what, CombineRefusal(first, second));
  recorder.CheckChange(DervoCombineAudioTrack(recorder.handle(), first, second, ControlOf(dryRun)) == DERVO_S_OK, what,
                       {.track = first, .secondTrack = second, .sameFormat = true});
  Outcome outcome = Judged(dryRun, "Combined tracks " + tracks + ".", "combine tracks " + tracks);
  outcome.json.Set("first", first).Set("second", second);
  return outcome;
}

}  // namespace dervo::app
