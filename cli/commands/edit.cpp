#include "cli/commands/edit.h"

#include "DervoAPI.h"
#include "app/failure.h"
#include "app/time_text.h"

namespace dervo::cli {
std::unique_ptr<Action> DeleteCommand::Define(CLI::App& command) {
  auto action = std::make_unique<DeleteCommand>();
  command.add_option("N", action->trackText, "Track number")->required();
  return action;
}

void DeleteCommand::Check() { track = TrackArgument(trackText, "N"); }

Reply DeleteCommand::RunOn(const app::Recorder& recorder, const Context&) {
  recorder.CheckChange(DervoDeleteFile(recorder.handle(), track) == 0, "delete " + TrackName(track), track);
  Reply reply;
  reply.note = "Deleted track " + std::to_string(track) + ".";
  reply.json.Set("deleted", track);
  return reply;
}

std::unique_ptr<Action> EraseCommand::Define(CLI::App& command) {
  auto action = std::make_unique<EraseCommand>();
  command.add_flag("--yes", action->yes, "Really delete every track on the disc");
  return action;
}

Reply EraseCommand::Run(const Context& context) {
  if (!yes) {
    throw app::Failure("erase deletes every track on the disc; to go ahead, run 'dervo erase --yes'", app::kExitUsage);
  }
  return RecorderAction::Run(context);
}

Reply EraseCommand::RunOn(const app::Recorder& recorder, const Context&) {
  recorder.CheckChange(DervoAllDelete(recorder.handle()) != 0, "delete every track");
  Reply reply;
  reply.note = "Deleted every track.";
  reply.json.Set("erased", true);
  return reply;
}

std::unique_ptr<Action> MoveCommand::Define(CLI::App& command) {
  auto action = std::make_unique<MoveCommand>();
  command.add_option("FROM", action->fromText, "Track number")->required();
  command.add_option("TO", action->toText, "Its new position")->required();
  return action;
}

void MoveCommand::Check() {
  from = TrackArgument(fromText, "FROM");
  to = TrackArgument(toText, "TO");
}

Reply MoveCommand::RunOn(const app::Recorder& recorder, const Context&) {
  recorder.CheckChange(DervoMoveAudioTrack(recorder.handle(), from, to) != 0,
                       "move " + TrackName(from) + " to position " + std::to_string(to), from, to);
  Reply reply;
  reply.note = "Moved track " + std::to_string(from) + " to position " + std::to_string(to) + ".";
  reply.json.Set("from", from).Set("to", to);
  return reply;
}

std::unique_ptr<Action> DivideCommand::Define(CLI::App& command) {
  auto action = std::make_unique<DivideCommand>();
  command.add_option("N", action->trackText, "Track number")->required();
  command.add_option("TIME", action->timeText, "Where the second part begins: m:ss.mmm or h:mm:ss.mmm")->required();
  AddDryRunFlag(command, action->dryRun);
  return action;
}

void DivideCommand::Check() {
  track = TrackArgument(trackText, "N");
  timeMs = TimeArgument(timeText);
}

Reply DivideCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const std::string at = app::FormatTime(static_cast<uint32_t>(timeMs));
  recorder.CheckChange(DervoDivideAudioTrack(recorder.handle(), track, timeMs, ControlOf(dryRun)) == DERVO_S_OK,
                       std::string(dryRun ? "ask about dividing " : "divide ") + TrackName(track) + " at " + at, track,
                       0, timeMs);
  Reply reply = Change(dryRun, "Divided track " + std::to_string(track) + " at " + at + ".",
                       "divide track " + std::to_string(track) + " at " + at);
  reply.json.Set("track", track).Set("atMs", timeMs).Set("at", at);
  return reply;
}

std::unique_ptr<Action> CombineCommand::Define(CLI::App& command) {
  auto action = std::make_unique<CombineCommand>();
  command.add_option("A", action->firstText, "First track")->required();
  command.add_option("B", action->secondText, "Second track")->required();
  AddDryRunFlag(command, action->dryRun);
  return action;
}

void CombineCommand::Check() {
  first = TrackArgument(firstText, "A");
  second = TrackArgument(secondText, "B");
}

Reply CombineCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const std::string tracks = std::to_string(first) + " and " + std::to_string(second);
  recorder.CheckChange(DervoCombineAudioTrack(recorder.handle(), first, second, ControlOf(dryRun)) == DERVO_S_OK,
                       std::string(dryRun ? "ask about combining " : "combine ") + "tracks " + tracks, first, second,
                       std::nullopt, true);
  Reply reply = Change(dryRun, "Combined tracks " + tracks + ".", "combine tracks " + tracks);
  reply.json.Set("first", first).Set("second", second);
  return reply;
}

}  // namespace dervo::cli
