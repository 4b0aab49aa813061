#include "app/disc_edits.h"

#include "DervoAPI.h"
#include "app/time_text.h"

namespace dervo::app {

Outcome DeleteTrack(const Recorder& recorder, uint32_t track) {
  recorder.CheckChange(DervoDeleteFile(recorder.handle(), track) == 0, "delete " + TrackName(track), track);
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
                       "move " + TrackName(from) + " to position " + std::to_string(to), from, to);
  Outcome outcome;
  outcome.note = "Moved track " + std::to_string(from) + " to position " + std::to_string(to) + ".";
  outcome.json.Set("from", from).Set("to", to);
  return outcome;
}

Outcome DivideTrack(const Recorder& recorder, uint32_t track, int32_t timeMs, bool dryRun) {
  const std::string at = FormatTime(static_cast<uint32_t>(timeMs));
  recorder.CheckChange(DervoDivideAudioTrack(recorder.handle(), track, timeMs, ControlOf(dryRun)) == DERVO_S_OK,
                       std::string(dryRun ? "ask about dividing " : "divide ") + TrackName(track) + " at " + at, track,
                       0, timeMs);
  Outcome outcome = Judged(dryRun, "Divided track " + std::to_string(track) + " at " + at + ".",
                           "divide track " + std::to_string(track) + " at " + at);
  outcome.json.Set("track", track).Set("atMs", timeMs).Set("at", at);
  return outcome;
}

Outcome CombineTracks(const Recorder& recorder, uint32_t first, uint32_t second, bool dryRun) {
  const std::string tracks = std::to_string(first) + " and " + std::to_string(second);
  recorder.CheckChange(DervoCombineAudioTrack(recorder.handle(), first, second, ControlOf(dryRun)) == DERVO_S_OK,
                       std::string(dryRun ? "ask about combining " : "combine ") + "tracks " + tracks, first, second,
                       std::nullopt, true);
  Outcome outcome = Judged(dryRun, "Combined tracks " + tracks + ".", "combine tracks " + tracks);
  outcome.json.Set("first", first).Set("second", second);
  return outcome;
}

}  // namespace dervo::app
