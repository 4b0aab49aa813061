// SPDX-License-Identifier: MIT
#include "cli/commands/edit.h"

#include "app/disc_edits.h"
#include "app/failure.h"

namespace dervo::cli {
// Changes the tracks of the disc: each command binds its arguments to the fields of a new action,
// and its RunOn() passes them to one app function and wraps the result as a Reply. The bound
// fields live on the heap, so they stay in place when the owning pointer is returned and parsing
// fills them later. Divide and combine also have a Check(), which refuses bad arguments before the
// recorder is used; divide needs it to have run, since it computes the time that RunOn() sends.
std::unique_ptr<Action> DeleteCommand::Define(CLI::App& command) {
  auto action = std::make_unique<DeleteCommand>();
  AddTrackArgument(command, *action, "N", "Track number", action->track)->required();
  return action;
}

Reply DeleteCommand::RunOn(const app::Recorder& recorder, const Context&) {
  return ReplyOf(app::DeleteTrack(recorder, track));
}

std::unique_ptr<Action> EraseCommand::Define(CLI::App& command) {
  auto action = std::make_unique<EraseCommand>();
  command.add_flag("--yes", action->yes, "Really delete every track on the disc");
  return action;
}

// The base class's Run() leads on to RunOn(), so throwing here keeps an unconfirmed erase from
// reaching the recorder.
Reply EraseCommand::Run(const Context& context) {
  if (!yes) {
    throw app::Failure("erase deletes every track on the disc; to go ahead, run 'dervo erase --yes'",
                       app::FailureKind::kUsage);
  }
  return RecorderAction::Run(context);
}

Reply EraseCommand::RunOn(const app::Recorder& recorder, const Context&) { return ReplyOf(app::EraseDisc(recorder)); }

std::unique_ptr<Action> MoveCommand::Define(CLI::App& command) {
  auto action = std::make_unique<MoveCommand>();
  AddTrackArgument(command, *action, "FROM", "Track number", action->from)->required();
  AddTrackArgument(command, *action, "TO", "Its new position", action->to)->required();
  return action;
}

Reply MoveCommand::RunOn(const app::Recorder& recorder, const Context&) {
  return ReplyOf(app::MoveTrack(recorder, from, to));
}

std::unique_ptr<Action> DivideCommand::Define(CLI::App& command) {
  auto action = std::make_unique<DivideCommand>();
  AddTrackArgument(command, *action, "N", "Track number", action->track)->required();
  command.add_option("TIME", action->timeText, "Where the second part begins: seconds, m:ss.mmm or h:mm:ss.mmm")
      ->required();
  AddDryRunFlag(command, action->dryRun);
  return action;
}

void DivideCommand::Check() {
  // Kept in a field because RunOn() reads timeMs and not the text; without this step it would
  // divide at 0.
  timeMs = TimeArgument(timeText);
  // Judges the time on its own, without the track's length, as no recorder is at hand here.
  if (const std::string refusal = app::DivideRefusal(timeMs); !refusal.empty())
    throw app::Failure(refusal, app::FailureKind::kUsage);
}

Reply DivideCommand::RunOn(const app::Recorder& recorder, const Context&) {
  return ReplyOf(app::DivideTrack(recorder, track, timeMs, dryRun));
}

std::unique_ptr<Action> CombineCommand::Define(CLI::App& command) {
  auto action = std::make_unique<CombineCommand>();
  AddTrackArgument(command, *action, "A", "First track", action->first)->required();
  AddTrackArgument(command, *action, "B", "Second track", action->second)->required();
  AddDryRunFlag(command, action->dryRun);
  return action;
}

// Judges the two numbers by themselves, before anything is asked of the recorder, so a dry run is
// refused for the same pairs as a real one.
void CombineCommand::Check() {
  if (const std::string refusal = app::CombineRefusal(first, second); !refusal.empty())
    throw app::Failure(refusal, app::FailureKind::kUsage);
}

Reply CombineCommand::RunOn(const app::Recorder& recorder, const Context&) {
  return ReplyOf(app::CombineTracks(recorder, first, second, dryRun));
}

}  // namespace dervo::cli
