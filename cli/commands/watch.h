/* SPDX-License-Identifier: MIT */
// watch: recorders as they arrive and leave, their discs and their decks as
// they change, one line each, until Ctrl-C.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

struct WatchCommand : Action {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply Run(const Context& context) override;
};

}  // namespace dervo::cli
