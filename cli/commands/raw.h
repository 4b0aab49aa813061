/* SPDX-License-Identifier: MIT */
// The command for debugging: raw, one AV/C frame sent as given.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

struct RawCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  // A CONTROL frame (ctype 00) may change anything; any other only asks.
  bool OnlyAsks() const override { return frame.empty() || frame[0] != 0x00; }
  std::vector<std::string> words;
  std::vector<uint8_t> frame;
};

}  // namespace dervo::cli
