/* SPDX-License-Identifier: MIT */
// The commands about recording: record, and size (what a file takes on the
// recorder).
#pragma once

#include "app/recording.h"
#include "cli/commands/command.h"

namespace dervo::cli {

struct RecordCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  bool OnlyAsks() const override { return dryRun; }
  app::RecordingFormat Format() const { return {codec, channels, kbps}; }
  std::string codecText;
  std::string codec;  // "VX1" or "VX3"
  uint32_t kbps = 0;
  uint32_t channels = 2;
  bool dryRun = false;
};

struct SizeCommand : Action {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply Run(const Context& context) override;
  std::string sizeText, codecText;
  std::string codec;  // "VX1", "VX3" or "PCM"
  uint32_t kbps = 0;  // 0 when not given
  std::optional<uint64_t> bytes;
  std::string file;  // when not given in bytes
};

}  // namespace dervo::cli
