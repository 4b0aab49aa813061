// The commands of `dervo`, each mapped onto the library's exports.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "cli/json.h"

namespace dervo::cli {

// What a command has to say: the data asked for (as text and as JSON), and a
// note for people (a confirmation) and a hint for standard error, both left
// out by -q and --json.
struct Reply {
  std::string text;
  Json json = Json::Object();
  std::string note;
  std::string hint;  // for standard error
};

// Runs the command; throws a Failure when anything asked for did not happen.
// `terminal` and `columns` describe standard output.
Reply RunCommand(const Invocation& invocation, bool terminal, size_t columns);

}  // namespace dervo::cli
