/* SPDX-License-Identifier: MIT */
// What every command of `dervo` is made of: a row of the command table (name,
// help, and how it defines its arguments), the action its arguments are bound
// to, and what the action has to run with and gives back.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/disc_titles.h"
#include "app/failure.h"
#include "app/json.h"
#include "app/outcome.h"
#include "app/recorder.h"
#include "app/track_limit.h"

namespace dervo::cli {

// The options before (or after) the command, the same for all of them.
struct GlobalOptions {
  std::string device;          // -d or --sim; empty: the first recorder enumerated
  bool deviceAsGiven = false;  // --sim: the name is not the start of another
  bool json = false;
  bool quiet = false;
  bool trace = false;
  std::string record;  // the capture file, or "" for none
  bool redact = false;
  std::string ambiguous;  // "narrow", "wide", or empty: as the locale says
};

// What a command runs with: the global options, and whether standard output
// is a terminal, how many columns it has and how it counts them.
struct Context {
  const GlobalOptions& options;
  bool terminal = false;
  size_t columns = 80;
  bool ambiguousWide = false;  // characters of ambiguous width take two columns
  // Puts text on standard output at once, flushed, for a command that shows
  // something before it goes on (the import's table before its writes).
  std::function<void(const std::string&)> printNow = [](const std::string&) {};
};

// What a command has to say: the data asked for (as text and as JSON), and a
// note for people (a confirmation) and a hint for standard error, both left
// out by -q and --json.
struct Reply {
  std::string text;
  app::Json json = app::Json::Object();
  std::string note;
  std::string hint;  // for standard error
  // A command that did part of what was asked: after the text (or the JSON)
  // comes this failure's line on standard error, then `failureDetail`, one
  // indented line each (left out by --json, whose document holds them), and
  // the exit status is the failure's.
  std::optional<app::Failure> failure;
  std::vector<std::string> failureDetail;
  // The command printed what it had to say as it went (printNow): nothing
  // more is printed for it.
  bool streamed = false;
};

// What a command of the table does to the recorder and its disc.
enum class Effect { kReads, kChanges };

struct Command;

// One command with its arguments, bound by its row's `define`.
class Action {
 public:
  virtual ~Action() = default;
  // Takes what the command's row says of it, once the action is defined.
  void Bind(const Command& row);
  // Converts the track arguments (AddTrackArgument), then Check: once the
  // line is parsed, before any recorder is touched; throws an app::Failure of kind
  // kUsage, its message without "dervo: ".
  void CheckArguments();
  // Does what was asked; throws an app::Failure when anything asked for did
  // not happen.
  virtual Reply Run(const Context& context) = 0;
  // Whether this run changes the recorder or its disc: the command does, as
  // its row says, and this run does more than read or ask.
  bool Changes() const { return effect_ == Effect::kChanges && !OnlyAsks(); }

 protected:
  // Converts and checks the arguments the action has beyond its tracks.
  virtual void Check() {}
  // Whether this run of a command that changes the disc only reads (no new
  // value given) or asks (a dry run).
  virtual bool OnlyAsks() const { return false; }

 private:
  friend CLI::Option* AddTrackArgument(CLI::App& command, Action& action, const char* name, const char* help,
                                       uint32_t& track);
  struct TrackText {
    const char* name;
    std::string text;  // as CLI11 bound it: a list, so that it stays where it is
    uint32_t* track;
    CLI::Option* option = nullptr;
  };
  std::list<TrackText> trackTexts_;
  Effect effect_ = Effect::kReads;
};

// An action on one recorder: opens the one the options name (or the first
// found), runs on it, and closes it, reporting a refused close.
class RecorderAction : public Action {
 public:
  Reply Run(const Context& context) override;

 protected:
  virtual Reply RunOn(const app::Recorder& recorder, const Context& context) = 0;
};

// A row of the command table.
struct Command {
  const char* name;
  const char* help;
  // Adds the command's arguments and options to its subcommand, bound to the
  // action it returns.
  std::unique_ptr<Action> (*define)(CLI::App& command);
  // Whether it changes the recorder or its disc (then the demo disc of --sim,
  // which lives in memory, is said to forget the change).
  Effect effect = Effect::kReads;
};

// Every command, in the order `dervo --help` lists them.
const std::vector<Command>& Commands();

// Arguments several commands share.

// One or more decimal digits and nothing else.
bool AllDigits(const std::string& text);
// Track numbers as the recorder counts them: 1 to app::kTrackMax.
std::optional<uint32_t> ParseTrack(const std::string& text);
// One AV/C frame from hex words such as "00 18 09", "001809", "00:18:09" or
// "0x00 0x18 0x09".
std::optional<std::vector<uint8_t>> ParseHexFrame(const std::vector<std::string>& words);

// A size as people write it: "1000000", "10MB", "1.5 MiB", "640k"; decimal
// units (k, kB, MB, GB: powers of 1000) and binary ones (KiB, MiB, GiB),
// "B" for bytes. Nothing when the text is no size or it is 4 GiB or more.
std::optional<uint64_t> ParseByteSize(const std::string& text);
// The track an argument names, or a Failure of kind kUsage naming the argument (`what`).
uint32_t TrackArgument(const std::string& text, const char* what);
// Adds the positional argument `name`, a track number, to `command`, bound to
// `track`: CheckArguments converts it, with a usage Failure that names it. An
// optional one left out or empty leaves `track` as it is.
CLI::Option* AddTrackArgument(CLI::App& command, Action& action, const char* name, const char* help, uint32_t& track);
// The time an argument names, in milliseconds, or a Failure of kind kUsage.
int32_t TimeArgument(const std::string& text);
// --half, --full, --both and --kana, for the commands that read or write a title.
struct WidthFlags {
  bool half = false;
  bool full = false;
  bool both = false;
  bool kana = false;
  // The title a write goes to: none named (and no --kana) lets the title
  // decide; --kana alone means the half-width title; --both, both titles.
  app::TitleChange Change() const;
  // The title a read shows: the half-width one unless --full.
  app::TitleWidth Read() const { return full ? app::TitleWidth::kFull : app::TitleWidth::kHalf; }
};
void AddWidthFlags(CLI::App& command, WidthFlags& flags);
// --dry-run, for the commands the recorder can be asked about first.
void AddDryRunFlag(CLI::App& command, bool& dryRun);
// The reply to a change, from what the shared core says it did.
Reply ReplyOf(app::Outcome outcome);

}  // namespace dervo::cli
