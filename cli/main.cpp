// SPDX-License-Identifier: MIT
// dervo: the command-line tool for a portable disc recorder.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "app/failure.h"
#include "cli/command_line.h"
#include "cli/text_layout.h"

namespace {

size_t TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0) return static_cast<size_t>(value);
  }
  return 80;
}

// Whether the terminal gives characters of ambiguous width two columns: as
// --ambiguous says, else as terminals set for East Asian text do, by the
// language of the locale (LC_ALL, LC_CTYPE, LANG, the first one set).
bool AmbiguousWide(const std::string& option) {
  if (!option.empty()) return option == "wide";
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string locale(value);
    return locale.rfind("ja", 0) == 0 || locale.rfind("zh", 0) == 0 || locale.rfind("ko", 0) == 0;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using dervo::app::ExitStatus;
  using dervo::app::Failure;
  using dervo::app::kExitFailure;
  using namespace dervo::cli;
  const std::vector<std::string> args(argv, argv + argc);
  ParseResult parsed = ParseCommandLine(args);
  std::cout << parsed.out;
  std::cerr << parsed.err;
  if (!parsed.invocation) return parsed.exitCode;
  const Invocation& invocation = *parsed.invocation;

  // The transport reads this when it is first used, which is after this point.
  if (invocation.options.trace) setenv("DERVO_USB_TRACE", "1", 1);
  if (!invocation.options.record.empty()) setenv("DERVO_USB_RECORD", invocation.options.record.c_str(), 1);
  if (invocation.options.redact) setenv("DERVO_USB_RECORD_REDACT", "1", 1);

  try {
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    const Context context{invocation.options, terminal, terminal ? TerminalColumns() : 80,
                          AmbiguousWide(invocation.options.ambiguous),
                          [](const std::string& text) { std::cout << text << std::flush; }};
    Reply reply = invocation.action->Run(context);
    if (reply.streamed) {
      // Said as it went.
    } else if (invocation.options.json) {
      std::cout << reply.json.Set("schemaVersion", dervo::app::kJsonSchemaVersion).Dump();
    } else {
      std::cout << reply.text;
      if (!invocation.options.quiet && !reply.note.empty()) std::cout << VisibleText(reply.note) << "\n";
      if (!invocation.options.quiet && !reply.hint.empty()) std::cerr << "dervo: " << VisibleText(reply.hint) << "\n";
    }
    std::cout.flush();
    if (reply.failure) {
      std::cerr << "dervo: " << VisibleText(reply.failure->what()) << "\n";
      if (!invocation.options.json) {
        for (const std::string& line : reply.failureDetail) std::cerr << "  " << VisibleText(line) << "\n";
      }
      return ExitStatus(reply.failure->kind());
    }
    return std::cout ? 0 : kExitFailure;
  } catch (const Failure& failure) {
    // With --json a failure is a document on standard output as well: a
    // script reads what went wrong where it reads the result.
    if (invocation.options.json) std::cout << dervo::app::FailureJson(failure).Dump() << std::flush;
    std::cerr << "dervo: " << VisibleText(failure.what()) << "\n";
    return ExitStatus(failure.kind());
  } catch (const std::exception& error) {
    if (invocation.options.json) std::cout << dervo::app::FailureJson(Failure(error.what())).Dump() << std::flush;
    std::cerr << "dervo: " << VisibleText(error.what()) << "\n";
    return kExitFailure;
  }
}
