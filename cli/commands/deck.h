/* SPDX-License-Identifier: MIT */
// The commands that work the deck: play, stop, seek, status, power, eject,
// load.
#pragma once

#include "app/deck.h"
#include "cli/commands/command.h"

namespace dervo::cli {

struct PlayCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  uint32_t track = 0;  // 0: play from where the deck is
};

struct StopCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  bool recording = false;  // --record
};

struct SeekCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  std::string timeText;
  uint32_t track = 0;
  std::optional<int32_t> timeMs;
};

struct StatusCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
};

struct PowerCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  std::string stateText;
  app::PowerChange change = app::PowerChange::kToggle;
};

struct EjectCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
};

// load: puts the disc back after an eject, where the recorder can (the
// simulated one keeps its ejected disc; a real one loads what is inserted).
struct LoadCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
};

}  // namespace dervo::cli
