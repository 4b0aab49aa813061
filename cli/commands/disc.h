/* SPDX-License-Identifier: MIT */
// The commands that find recorders and show the disc: devices, info.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

struct DevicesCommand : Action {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply Run(const Context& context) override;
};

struct InfoCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
};

}  // namespace dervo::cli
