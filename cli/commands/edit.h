/* SPDX-License-Identifier: MIT */
// The commands that change the tracks on the disc: delete, erase, move,
// divide, combine.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

// Holds the arguments of the commands that edit tracks, one action type for each command. Define()
// fills the fields through the parser, Check() refuses or converts them where a command has one,
// and RunOn() uses them on a recorder. The zeros are placeholders until parsing, since the track
// arguments are required.
struct DeleteCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  uint32_t track = 0;
};

struct EraseCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply Run(const Context& context) override;  // asks for --yes before any recorder is opened
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  bool yes = false;
};

struct MoveCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  uint32_t from = 0, to = 0;
};

struct DivideCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  // With --dry-run the command changes nothing, and this answers so for the single run.
  bool OnlyAsks() const override { return dryRun; }
  std::string timeText;
  uint32_t track = 0;
  // Milliseconds, worked out from timeText by Check(); not set by the parser.
  int32_t timeMs = 0;
  bool dryRun = false;
};

struct CombineCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  bool OnlyAsks() const override { return dryRun; }
  uint32_t first = 0, second = 0;
  bool dryRun = false;
};

}  // namespace dervo::cli
