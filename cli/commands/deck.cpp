#include "cli/commands/deck.h"

#include <cstdio>

#include "DervoAPI.h"
#include "app/failure.h"
#include "app/time_text.h"

namespace dervo::cli {
std::unique_ptr<Action> PlayCommand::Define(CLI::App& command) {
  auto action = std::make_unique<PlayCommand>();
  command.add_option("N", action->trackText, "Track number");
  return action;
}

void PlayCommand::Check() {
  if (!trackText.empty()) track = TrackArgument(trackText, "N");
}

Reply PlayCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const DeviceHandle h = recorder.handle();
  Reply reply;
  if (track == 0) {
    recorder.Check(DervoPlayAudio(h, 0x75) != 0, "play");  // the play mode the library's own play uses
    reply.note = "Playing.";
  } else {
    const int32_t result = DervoPlayNthAudioTrack(h, track);
    const uint32_t code = DervoGetLastError();
    if (result == -2) throw app::Failure(app::FailureMessage("find " + TrackName(track), code));
    if (result != 0) throw app::Failure(app::FailureMessage("play " + TrackName(track), code));
    reply.note = "Playing track " + std::to_string(track) + ".";
    reply.json.Set("track", track);
  }
  reply.json.Set("playing", true);
  return reply;
}

std::unique_ptr<Action> StopCommand::Define(CLI::App& command) {
  auto action = std::make_unique<StopCommand>();
  command.add_flag("--record", action->recording, "Stop recording");
  return action;
}

Reply StopCommand::RunOn(const app::Recorder& recorder, const Context&) {
  Reply reply;
  if (recording) {
    recorder.Check(DervoStopRecord(recorder.handle()) == DERVO_S_OK, "stop recording");
    reply.note = "Recording stopped.";
  } else {
    recorder.Check(DervoStopPlay(recorder.handle()) != 0, "stop playing");
    reply.note = "Stopped.";
  }
  reply.json.Set("stopped", recording ? "recording" : "playing");
  return reply;
}

std::unique_ptr<Action> SeekCommand::Define(CLI::App& command) {
  auto action = std::make_unique<SeekCommand>();
  command.add_option("N", action->trackText, "Track number")->required();
  command.add_option("TIME", action->timeText, "m:ss.mmm or h:mm:ss.mmm");
  return action;
}

void SeekCommand::Check() {
  track = TrackArgument(trackText, "N");
  if (!timeText.empty()) timeMs = TimeArgument(timeText);
}

Reply SeekCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const DeviceHandle h = recorder.handle();
  Reply reply;
  if (timeMs) {
    const std::string at = app::FormatTime(static_cast<uint32_t>(*timeMs));
    recorder.CheckChange(DervoAMSByTrackHMSF(h, track, *timeMs) != 0, "go to " + at + " in " + TrackName(track), track,
                         0, timeMs);
    reply.note = "At " + at + " in track " + std::to_string(track) + ".";
    reply.json.Set("positionMs", *timeMs);
  } else {
    recorder.CheckChange(DervoSearchAudioTrack(h, track) != 0, "find " + TrackName(track), track);
    reply.note = "At track " + std::to_string(track) + ".";
  }
  reply.json.Set("track", track);
  return reply;
}

std::unique_ptr<Action> StatusCommand::Define(CLI::App&) { return std::make_unique<StatusCommand>(); }

Reply StatusCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const DeviceHandle h = recorder.handle();
  uint32_t current = 0, positionMs = 0;
  uint8_t status = 0;
  recorder.Check(DervoGetPlayCounter(h, &current, &positionMs) != 0, "read the play position");
  recorder.Check(DervoGetDiscOperatingModeStatus(h, &status) != 0, "read the operating status");
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", status);
  Reply reply;
  reply.text = "Track     " + std::to_string(current) + "\nPosition  " + app::FormatTime(positionMs) + "\nStatus    " +
               hex + "\n";
  reply.json.Set("track", current).Set("positionMs", positionMs).Set("position", app::FormatTime(positionMs));
  reply.json.Set("status", status);
  return reply;
}

std::unique_ptr<Action> PowerCommand::Define(CLI::App& command) {
  auto action = std::make_unique<PowerCommand>();
  command.add_option("STATE", action->stateText, "on, off or toggle")
      ->required()
      ->check(CLI::IsMember({"on", "off", "toggle"}));
  return action;
}

void PowerCommand::Check() {
  change = stateText == "on" ? PowerChange::kOn : stateText == "off" ? PowerChange::kOff : PowerChange::kToggle;
}

Reply PowerCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const DeviceHandle h = recorder.handle();
  Reply reply;
  if (change == PowerChange::kToggle) {
    recorder.Check(DervoPowerToggle(h) != 0, "toggle the power");
    reply.note = "Power toggled.";
    reply.json.Set("power", "toggled");
  } else {
    const bool on = change == PowerChange::kOn;
    recorder.Check(DervoPower(h, on ? 1 : 0, 1) == DERVO_S_OK, std::string("switch the power ") + (on ? "on" : "off"));
    reply.note = std::string("Power switched ") + (on ? "on." : "off.");
    reply.json.Set("power", on ? "on" : "off");
  }
  return reply;
}

std::unique_ptr<Action> EjectCommand::Define(CLI::App&) { return std::make_unique<EjectCommand>(); }

Reply EjectCommand::RunOn(const app::Recorder& recorder, const Context&) {
  recorder.Check(DervoEject(recorder.handle(), 1) == DERVO_S_OK, "eject the disc");
  Reply reply;
  reply.note = "Disc ejected.";
  reply.json.Set("ejected", true);
  return reply;
}

}  // namespace dervo::cli
