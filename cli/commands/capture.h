/* SPDX-License-Identifier: MIT */
// capture show: a session's capture (DERVO_USB_RECORD, --record) in the
// words of the transfer trace, one line per command.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

struct CaptureCommand : Action {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply Run(const Context& context) override;
  std::string file;
};

}  // namespace dervo::cli
