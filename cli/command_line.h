/* SPDX-License-Identifier: MIT */
// The command line of `dervo`: global options, one command of the command
// table and its arguments, checked and converted before any recorder is
// touched.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/command.h"

namespace dervo::cli {

// One parsed command line: the options and the command's action, its
// arguments bound and checked.
struct Invocation {
  GlobalOptions options;
  const Command* command = nullptr;
  std::unique_ptr<Action> action;
};

// What parsing came to: an invocation to run, or text to print and an exit
// code (0 after --help or --version, 2 for bad usage).
struct ParseResult {
  std::optional<Invocation> invocation;
  int exitCode = 0;
  std::string out;  // for standard output (help, version; with --json, the failure document)
  std::string err;  // for standard error (one line for bad usage)
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);  // args[0] is the program name

}  // namespace dervo::cli
