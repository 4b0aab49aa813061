/* SPDX-License-Identifier: MIT */
// The command that shows the disc in a web page: serve.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

struct ServeCommand : Action {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply Run(const Context& context) override;
  std::string portText = "0";
  std::string address = "127.0.0.1";
  bool open = false;
  uint16_t port = 0;
};

}  // namespace dervo::cli
