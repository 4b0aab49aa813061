// SPDX-License-Identifier: MIT
#include "cli/commands/deck.h"

#include <cstdio>

#include "app/deck.h"
#include "app/time_text.h"

namespace dervo::cli {
std::unique_ptr<Action> PlayCommand::Define(CLI::App& command) {
  auto action = std::make_unique<PlayCommand>();
  AddTrackArgument(command, *action, "N", "Track number", action->track);
  return action;
}

Reply PlayCommand::RunOn(const app::Recorder& recorder, const Context&) { return ReplyOf(app::Play(recorder, track)); }

std::unique_ptr<Action> StopCommand::Define(CLI::App& command) {
  auto action = std::make_unique<StopCommand>();
  command.add_flag("--record", action->recording, "Stop recording");
  return action;
}

Reply StopCommand::RunOn(const app::Recorder& recorder, const Context&) {
  return ReplyOf(app::Stop(recorder, recording));
}

std::unique_ptr<Action> SeekCommand::Define(CLI::App& command) {
  auto action = std::make_unique<SeekCommand>();
  AddTrackArgument(command, *action, "N", "Track number", action->track)->required();
  command.add_option("TIME", action->timeText, "Seconds (90.5), m:ss.mmm or h:mm:ss.mmm");
  return action;
}

void SeekCommand::Check() {
  if (!timeText.empty()) timeMs = TimeArgument(timeText);
}

Reply SeekCommand::RunOn(const app::Recorder& recorder, const Context&) {
  return ReplyOf(app::Seek(recorder, track, timeMs));
}

std::unique_ptr<Action> StatusCommand::Define(CLI::App&) { return std::make_unique<StatusCommand>(); }

Reply StatusCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const app::PlayStatus status = app::ReadStatus(recorder);
  const char* state = app::OperatingStatusName(status.status);
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", status.status);
  Reply reply;
  reply.text = "Track     " + std::to_string(status.track) + "\nPosition  " + app::FormatTime(status.positionMs) +
               "\nStatus    " + (state != nullptr ? std::string(state) + " (" + hex + ")" : std::string(hex)) + "\n";
  reply.json = app::StatusJson(status);
  return reply;
}

std::unique_ptr<Action> PowerCommand::Define(CLI::App& command) {
  auto action = std::make_unique<PowerCommand>();
  command.add_option("STATE", action->stateText, app::WordList(app::kPowerWords))
      ->required()
      ->check(CLI::IsMember(app::Words(app::kPowerWords)));
  return action;
}

void PowerCommand::Check() { change = app::ValueOf(app::kPowerWords, stateText).value_or(app::PowerChange::kToggle); }

Reply PowerCommand::RunOn(const app::Recorder& recorder, const Context&) {
  return ReplyOf(app::SetPower(recorder, change));
}

std::unique_ptr<Action> EjectCommand::Define(CLI::App&) { return std::make_unique<EjectCommand>(); }

Reply EjectCommand::RunOn(const app::Recorder& recorder, const Context&) {
  Reply reply = ReplyOf(app::Eject(recorder));
  if (recorder.name().rfind("sim:", 0) == 0) reply.note += " 'dervo load' puts it back.";
  return reply;
}

std::unique_ptr<Action> LoadCommand::Define(CLI::App&) { return std::make_unique<LoadCommand>(); }

Reply LoadCommand::RunOn(const app::Recorder& recorder, const Context&) { return ReplyOf(app::LoadDisc(recorder)); }

}  // namespace dervo::cli
