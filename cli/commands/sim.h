/* SPDX-License-Identifier: MIT */
// sim: what a person does to a simulated recorder from outside, while any
// program may hold it: plug, unplug, eject, insert.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

struct SimCommand : Action {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply Run(const Context& context) override;
  std::string action;  // the subcommand chosen
  std::string file;
  std::string disc;  // insert: the disc file whose disc goes in
};

}  // namespace dervo::cli
