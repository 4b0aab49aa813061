// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "DervoVersion.h"
#include "app/failure.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

const char* const kFooter =
    "Devices: usb:BUS:ADDR is a recorder on USB; sim: is a simulated recorder with the demo disc in memory; "
    "sim:FILE is a simulated recorder whose disc lives in FILE (created with the demo disc when missing). "
    "DERVO_SIM=NAME;NAME adds simulated recorders to 'dervo devices'.\n"
    "Times: seconds (90.5), m:ss.mmm or h:mm:ss.mmm. Tracks count from 1.\n"
    "Exit status: 0 when everything asked for succeeded, 1 when the recorder or the device failed, 2 for bad usage.";

// "dervo titles import": the command and subcommands the line named, for
// the help that lists their options.
std::string CommandPath(const CLI::App& app) {
  // Walks down from the app through the subcommands that were parsed, adding a name at each level.
  // When none was parsed the result is plain "dervo", so the help hint then points to the general
  // help.
  std::string path = "dervo";
  for (const CLI::App* command = &app;;) {
    const std::vector<const CLI::App*> chosen =
        command->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
    if (chosen.empty()) return path;
    command = chosen.back();
    path += " " + command->get_name();
  }
}

// For a command with arguments, the first one before any "--" that starts
// with "-" but is none of the options of the command named or the global
// ones: a title such as "-intro-" taken for an option.
std::optional<std::string> OptionLike(const std::vector<std::string>& args, const CLI::App& app) {
  // The app comes first and the deepest command last; the check for positional arguments below
  // relies on that order, while the search for known options looks through all of them.
  std::vector<const CLI::App*> scopes = {&app};
  for (const CLI::App* command = &app;;) {
    const auto chosen = command->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
    if (chosen.empty()) break;
    command = chosen.back();
    scopes.push_back(command);
  }
  if (scopes.back()->get_options([](const CLI::Option* option) { return option->get_positional(); }).empty()) {
    return std::nullopt;
  }
  // Starts at 1 to pass over the program name, and ends at "--" because what follows it cannot be
  // taken for an option.
  for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an ordinary argument, not an option.
    if (arg.size() < 2 || arg[0] != '-') continue;
    // Only the part before "=" is looked up: "--sim=disc.json" is known as "--sim".
    const std::string name = arg.substr(0, arg.find('='));
    const bool known = std::any_of(scopes.begin(), scopes.end(), [&](const CLI::App* scope) {
      return scope->get_option_no_throw(name) != nullptr || (name == "-h" || name == "--help");
    });
    if (!known) return arg;
  }
  return std::nullopt;
}

// The line of a usage error: the message, what to do about an argument taken
// for an option, and where the help is.
std::string UsageLine(const std::string& message, const std::vector<std::string>& args, const CLI::App& app) {
  std::string line = "dervo: " + VisibleText(message);
  if (const auto taken = OptionLike(args, app)) {
    std::string example = "dervo";
    // Rebuilds the user's own line with the separator put in: "dervo title -intro-" becomes "dervo
    // title -- -intro-".
    for (size_t i = 1; i < args.size(); ++i) example += (args[i] == *taken ? " -- " : " ") + args[i];
    line += "; \"" + VisibleText(*taken) +
            "\" was taken for an option: put -- before an argument that starts with -, as in '" + VisibleText(example) +
            "'";
  }
  return line + " (see '" + CommandPath(app) + " --help')\n";
}

}  // namespace

// Declares the global options, adds a subcommand for each entry of the command table, parses, and
// then checks what parsing alone does not. Usage errors do not leave as exceptions: they become an
// exit code and a line in the result, with a JSON document as well under --json.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  // The options below are bound to these fields by reference and CLI11 writes to them during
  // parse, so the invocation must stay in place until parsing is over.
  GlobalOptions& options = invocation.options;
  std::string sim;

  CLI::App app{"dervo: look at and change the disc in a portable disc recorder.", "dervo"};
  app.footer(kFooter);
  app.set_version_flag("--version", "dervo " DERVO_VERSION_STRING);
  // Lets a subcommand hand what it does not know to the app, which is how global options may
  // follow the command. CLI11 copies this setting when a subcommand is created, so it has to come
  // before the loop that adds them.
  app.fallthrough();
  // Zero commands are let through here so that the code after parsing can word its own message.
  app.require_subcommand(0, 1);
  // Unknown words are kept instead of rejected by the parser; app.remaining() gives them back
  // below for the messages that quote them.
  app.allow_extras();
  auto* device = app.add_option("-d,--device", options.device,
                                "The recorder to use (default: the first one 'dervo devices' lists)")
                     ->type_name("NAME");
  app.add_option("--sim", sim, "Use a simulated recorder: --sim for the demo disc, --sim=FILE for a disc file")
      ->expected(0, 1)
      ->type_name("[=FILE]")
      ->excludes(device);
  app.add_flag("--json", options.json, "Print the result as one JSON document");
  app.add_flag("-q,--quiet", options.quiet, "Print only what was asked for: no confirmations or hints");
  app.add_flag("--trace", options.trace, "Print every USB control transfer in hex on standard error");
  auto* record = app.add_option("--record", options.record,
                                "Write every USB control transfer to FILE as a capture of the bus (pcap, usbmon)")
                     ->type_name("FILE");
  app.add_flag("--redact", options.redact, "In the capture, replace the titles by a marker of the same length")
      ->needs(record);
  app.add_option("--ambiguous", options.ambiguous,
                 "How many columns the terminal gives characters of ambiguous width (★ ♪ ① Ⅱ): narrow (1) or "
                 "wide (2); default: wide in a Japanese, Chinese or Korean locale")
      ->type_name("WIDTH")
      ->check(CLI::IsMember({"narrow", "wide"}));

  // A command's --help lists the global options too, which may stand before
  // or after it.
  std::string globals = "Global options (before or after the command):\n";
  // Runs once the global options are all declared; one added after this loop would be missing from
  // every command's help.
  for (const CLI::Option* option : app.get_options()) {
    // Asks for all names of the option, joined by commas, which is why the help flag is compared
    // as "-h,--help".
    const std::string name = option->get_name(false, true);
    if (name == "-h,--help" || name == "--version") continue;
    const std::string type = option->get_type_size() != 0 ? option->get_type_name() : "";
    // Flags show no type. A type that starts with "[" is joined to the name, as in "--sim[=FILE]";
    // others get a space, as in "-d,--device NAME".
    const std::string shown = name + (type.empty() ? "" : type.front() == '[' ? type : " " + type);
    // A name longer than its column puts the description on a line of its own, as CLI11 does.
    constexpr size_t kColumn = 27;
    // Both layouts start the description at column 30: 2 + 27 + 1 on the same line, or 27 + 3
    // spaces on the next.
    globals +=
        "  " +
        (shown.size() <= kColumn ? FitCell(shown, kColumn) + " " : shown + "\n" + std::string(kColumn + 3, ' ')) +
        option->get_description() + "\n";
  }

  // Each command's action, bound to its subcommand's arguments.
  std::map<CLI::App*, std::pair<const Command*, std::unique_ptr<Action>>> commands;
  for (const Command& command : Commands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.help);
    // A subcommand would otherwise inherit the app's leave to keep extra words.
    sub->allow_extras(false);
    sub->footer(globals);
    // The invocation later keeps this pointer to the table entry, so the entry must outlive it.
    // The action is owned by the map until the chosen one is moved out.
    commands[sub] = {&command, command.define(*sub)};
    commands[sub].second->Bind(command);
  }

  ParseResult result;
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Success& e) {
    std::ostringstream out, err;
    result.exitCode = app.exit(e, out, err);
    result.out = out.str();
    return result;
  } catch (const CLI::ParseError& e) {
    const app::Failure usage(e.what(), app::FailureKind::kUsage);
    result.exitCode = app::ExitStatus(usage.kind());
    result.err = UsageLine(usage.what(), args, app);
    if (options.json) result.out = app::FailureJson(usage).Dump();
    return result;
  }

  try {
    CLI::App* chosen = nullptr;
    for (const auto& [sub, command] : commands) {
      if (sub->parsed()) chosen = sub;
    }
    if (chosen == nullptr) {
      // Without a command, the first leftover word is most likely a mistyped one: "dervo inof" is
      // answered with that word in the message.
      const auto extras = app.remaining();
      if (!extras.empty())
        throw app::Failure("there is no command \"" + extras.front() + "\"", app::FailureKind::kUsage);
      throw app::Failure("name a command, such as 'dervo info'", app::FailureKind::kUsage);
    }
    invocation.command = commands[chosen].first;
    invocation.action = std::move(commands[chosen].second);
    // Through the fallthrough, surplus words after a command end up with the app, so they are
    // looked for here although the command itself allows none.
    if (!app.remaining().empty())
      throw app::Failure("unexpected argument \"" + app.remaining().front() + "\"", app::FailureKind::kUsage);
    // Counts the option instead of testing its text, because --sim may stand without a value.
    // "--sim=disc.json" becomes the device "sim:disc.json".
    if (app.count("--sim") > 0) {
      options.device = "sim:" + sim;
      options.deviceAsGiven = true;
    }
    // Comes last, when the arguments are bound and the device is settled; a Failure from it is
    // reported like the ones thrown above.
    invocation.action->CheckArguments();
  } catch (const app::Failure& failure) {
    result.exitCode = app::ExitStatus(failure.kind());
    result.err = UsageLine(failure.what(), args, app);
    if (options.json) result.out = app::FailureJson(failure).Dump();
    return result;
  }
  // Set only on this path, so a caller can tell a command to run from text to print by whether the
  // invocation is present.
  result.invocation = std::move(invocation);
  return result;
}

}  // namespace dervo::cli
