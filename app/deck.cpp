#include "app/deck.h"

#include "DervoAPI.h"
#include "app/failure.h"
#include "app/time_text.h"

namespace dervo::app {

Outcome Play(const Recorder& recorder, uint32_t track) {
  const DeviceHandle h = recorder.handle();
  Outcome outcome;
  if (track == 0) {
    recorder.Check(DervoPlayAudio(h, 0x75) != 0, "play");  // the play mode the library's own play uses
    outcome.note = "Playing.";
  } else {
    const int32_t result = DervoPlayNthAudioTrack(h, track);
    const uint32_t code = DervoGetLastError();
    if (result == -2) throw Failure(FailureMessage("find " + TrackName(track), code));
    if (result != 0) throw Failure(FailureMessage("play " + TrackName(track), code));
    outcome.note = "Playing track " + std::to_string(track) + ".";
    outcome.json.Set("track", track);
  }
  outcome.json.Set("playing", true);
  return outcome;
}

Outcome Stop(const Recorder& recorder, bool recording) {
  Outcome outcome;
  if (recording) {
    recorder.Check(DervoStopRecord(recorder.handle()) == DERVO_S_OK, "stop recording");
    outcome.note = "Recording stopped.";
  } else {
    recorder.Check(DervoStopPlay(recorder.handle()) != 0, "stop playing");
    outcome.note = "Stopped.";
  }
  outcome.json.Set("stopped", recording ? "recording" : "playing");
  return outcome;
}

Outcome Seek(const Recorder& recorder, uint32_t track, std::optional<int32_t> timeMs) {
  const DeviceHandle h = recorder.handle();
  Outcome outcome;
  if (timeMs) {
    const std::string at = FormatTime(static_cast<uint32_t>(*timeMs));
    recorder.CheckChange(DervoAMSByTrackHMSF(h, track, *timeMs) != 0, "go to " + at + " in " + TrackName(track), track,
                         0, timeMs);
    outcome.note = "At " + at + " in track " + std::to_string(track) + ".";
    outcome.json.Set("positionMs", *timeMs);
  } else {
    recorder.CheckChange(DervoSearchAudioTrack(h, track) != 0, "find " + TrackName(track), track);
    outcome.note = "At track " + std::to_string(track) + ".";
  }
  outcome.json.Set("track", track);
  return outcome;
}

Outcome SetPower(const Recorder& recorder, PowerChange change) {
  const DeviceHandle h = recorder.handle();
  Outcome outcome;
  if (change == PowerChange::kToggle) {
    recorder.Check(DervoPowerToggle(h) != 0, "toggle the power");
    outcome.note = "Power toggled.";
    outcome.json.Set("power", "toggled");
  } else {
    const bool on = change == PowerChange::kOn;
    recorder.Check(DervoPower(h, on ? 1 : 0, 1) == DERVO_S_OK, std::string("switch the power ") + (on ? "on" : "off"));
    outcome.note = std::string("Power switched ") + (on ? "on." : "off.");
    outcome.json.Set("power", on ? "on" : "off");
  }
  return outcome;
}

Outcome Eject(const Recorder& recorder) {
  recorder.Check(DervoEject(recorder.handle(), 1) == DERVO_S_OK, "eject the disc");
  Outcome outcome;
  outcome.note = "Disc ejected.";
  outcome.json.Set("ejected", true);
  return outcome;
}

PlayStatus ReadStatus(const Recorder& recorder) {
  PlayStatus status;
  recorder.Check(DervoGetPlayCounter(recorder.handle(), &status.track, &status.positionMs) != 0,
                 "read the play position");
  recorder.Check(DervoGetDiscOperatingModeStatus(recorder.handle(), &status.status) != 0, "read the operating status");
  return status;
}

Json StatusJson(const PlayStatus& status) {
  Json json = Json::Object();
  json.Set("track", status.track)
      .Set("positionMs", status.positionMs)
      .Set("position", FormatTime(status.positionMs))
      .Set("status", status.status);
  return json;
}

}  // namespace dervo::app
