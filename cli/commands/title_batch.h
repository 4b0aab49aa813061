/* SPDX-License-Identifier: MIT */
// `titles export` and `titles import`: the titles of a whole disc out to a
// file, and in from one (text, CSV/TSV, JSON, CUE, or a folder of tagged
// audio files), checked whole before anything is written.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

struct TitlesCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;

  CLI::App* exportCommand = nullptr;  // the parsed subcommand tells which
  CLI::App* importCommand = nullptr;
  bool importing = false;
  std::string path;        // export: FILE (empty: standard output); import: the source
  std::string formatName;  // --format; empty: from the extension
  bool dryRun = false;
  bool partial = false;
  bool half = false, full = false, both = false;
  std::string titleTemplate;
};

}  // namespace dervo::cli
