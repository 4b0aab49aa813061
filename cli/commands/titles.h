/* SPDX-License-Identifier: MIT */
// The commands that read and write titles: title, rename, charcode.
#pragma once

#include "cli/commands/command.h"

namespace dervo::cli {

struct TitleCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  bool OnlyAsks() const override { return !text.has_value(); }
  WidthFlags width;
  std::optional<std::string> text;  // NEW (UTF-8); none: read the title
};

struct RenameCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  uint32_t track = 0;
  std::string text;  // UTF-8
  WidthFlags width;
};

struct CharcodeCommand : RecorderAction {
  static std::unique_ptr<Action> Define(CLI::App& command);
  void Check() override;
  Reply RunOn(const app::Recorder& recorder, const Context& context) override;
  bool OnlyAsks() const override { return !code.has_value(); }
  bool full = false;
  std::string codeText;
  std::optional<uint8_t> code;  // none: read the code
};

}  // namespace dervo::cli
