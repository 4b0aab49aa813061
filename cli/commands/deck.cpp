#include "cli/commands/deck.h"

#include <cstdio>

#include "app/deck.h"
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
  app::Play(recorder, track);
  Reply reply;
  if (track == 0) {
    reply.note = "Playing.";
  } else {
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
    app::StopRecording(recorder);
    reply.note = "Recording stopped.";
  } else {
    app::StopPlaying(recorder);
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
  app::Seek(recorder, track, timeMs);
  Reply reply;
  if (timeMs) {
    reply.note = "At " + app::FormatTime(static_cast<uint32_t>(*timeMs)) + " in track " + std::to_string(track) + ".";
    reply.json.Set("positionMs", *timeMs);
  } else {
    reply.note = "At track " + std::to_string(track) + ".";
  }
  reply.json.Set("track", track);
  return reply;
}

std::unique_ptr<Action> StatusCommand::Define(CLI::App&) { return std::make_unique<StatusCommand>(); }

Reply StatusCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const app::DeckStatus deck = app::ReadDeckStatus(recorder);
  const char* state = app::OperatingStatusName(deck.status);
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", deck.status);
  Reply reply;
  reply.text = "Track     " + std::to_string(deck.track) + "\nPosition  " + app::FormatTime(deck.positionMs) +
               "\nStatus    " + (state != nullptr ? std::string(state) + " (" + hex + ")" : std::string(hex)) + "\n";
  reply.json.Set("track", deck.track).Set("positionMs", deck.positionMs);
  reply.json.Set("position", app::FormatTime(deck.positionMs));
  reply.json.Set("status", deck.status).Set("state", state != nullptr ? app::Json(state) : app::Json());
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
  change = stateText == "on"    ? app::PowerChange::kOn
           : stateText == "off" ? app::PowerChange::kOff
                                : app::PowerChange::kToggle;
}

Reply PowerCommand::RunOn(const app::Recorder& recorder, const Context&) {
  app::SwitchPower(recorder, change);
  Reply reply;
  if (change == app::PowerChange::kToggle) {
    reply.note = "Power toggled.";
    reply.json.Set("power", "toggled");
  } else {
    const bool on = change == app::PowerChange::kOn;
    reply.note = std::string("Power switched ") + (on ? "on." : "off.");
    reply.json.Set("power", on ? "on" : "off");
  }
  return reply;
}

std::unique_ptr<Action> EjectCommand::Define(CLI::App&) { return std::make_unique<EjectCommand>(); }

Reply EjectCommand::RunOn(const app::Recorder& recorder, const Context&) {
  app::Eject(recorder);
  Reply reply;
  reply.note = "Disc ejected.";
  if (recorder.name().rfind("sim:", 0) == 0) reply.note += " 'dervo load' puts it back.";
  reply.json.Set("ejected", true);
  return reply;
}

std::unique_ptr<Action> LoadCommand::Define(CLI::App&) { return std::make_unique<LoadCommand>(); }

Reply LoadCommand::RunOn(const app::Recorder& recorder, const Context&) {
  app::LoadDisc(recorder);
  Reply reply;
  reply.note = "Disc loaded.";
  reply.json.Set("loaded", true);
  return reply;
}

}  // namespace dervo::cli
