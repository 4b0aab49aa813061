// SPDX-License-Identifier: MIT
#include "cli/commands/command.h"

#include <algorithm>
#include <cctype>

#include "app/time_text.h"

namespace dervo::cli {

Reply RecorderAction::Run(const Context& context) {
  app::Recorder recorder(app::ChooseDevice(context.options.device, context.options.deviceAsGiven),
                         context.options.trace);
  Reply reply = RunOn(recorder, context);
  recorder.Close();
  if (Changes() && recorder.name() == "sim:") {
    if (!reply.hint.empty()) reply.hint += "; ";
    reply.hint +=
        "the demo disc of --sim lives in memory, and this change is forgotten as dervo ends; "
        "--sim=FILE keeps a disc in FILE";
  }
  return reply;
}

void Action::Bind(const Command& row) { effect_ = row.effect; }

void Action::CheckArguments() {
  for (const TrackText& argument : trackTexts_) {
    if (argument.option->get_required() || !argument.text.empty()) {
      *argument.track = TrackArgument(argument.text, argument.name);
    }
  }
  Check();
}

CLI::Option* AddTrackArgument(CLI::App& command, Action& action, const char* name, const char* help, uint32_t& track) {
  Action::TrackText& argument = action.trackTexts_.emplace_back(Action::TrackText{name, {}, &track});
  argument.option = command.add_option(name, argument.text, help);
  return argument.option;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<uint32_t> ParseTrack(const std::string& text) {
  if (!AllDigits(text) || text.size() > 5) return std::nullopt;
  const unsigned long value = std::stoul(text);
  if (value < 1 || value > app::kTrackMax) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<std::vector<uint8_t>> ParseHexFrame(const std::vector<std::string>& words) {
  std::vector<uint8_t> frame;
  for (const std::string& word : words) {
    // A word holds runs of hex digits apart by blanks, colons or commas; each
    // run is whole bytes.
    std::string run;
    bool prefixed = false;  // the run began with 0x
    for (size_t i = 0; i <= word.size(); ++i) {
      const char c = i < word.size() ? word[i] : ' ';
      if (c == ' ' || c == ':' || c == ',' || c == '\t') {
        if (run.size() % 2 != 0 || (prefixed && run.empty())) return std::nullopt;
        for (size_t k = 0; k < run.size(); k += 2) {
          frame.push_back(static_cast<uint8_t>(std::stoul(run.substr(k, 2), nullptr, 16)));
        }
        run.clear();
        prefixed = false;
      } else if (std::isxdigit(static_cast<unsigned char>(c))) {
        run += c;
      } else if ((c == 'x' || c == 'X') && run == "0" && !prefixed) {
        run.clear();  // the 0x of a C-style byte, 0x01
        prefixed = true;
      } else {
        return std::nullopt;
      }
    }
  }
  if (frame.empty()) return std::nullopt;
  return frame;
}

std::optional<uint64_t> ParseByteSize(const std::string& text) {
  size_t pos = 0;
  uint64_t whole = 0, fraction = 0, scale = 1;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos < 12) {
    whole = whole * 10 + static_cast<uint64_t>(text[pos++] - '0');
  }
  if (pos == 0) return std::nullopt;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 6) {
      fraction = fraction * 10 + static_cast<uint64_t>(text[pos++] - '0');
      scale *= 10;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos < text.size() && text[pos] == ' ') ++pos;
  std::string unit = text.substr(pos);
  std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, uint64_t> kUnits[] = {
      {"", 1},
      {"b", 1},
      {"k", 1000},
      {"kb", 1000},
      {"m", 1000000},
      {"mb", 1000000},
      {"g", 1000000000},
      {"gb", 1000000000},
      {"kib", 1024},
      {"mib", 1024 * 1024},
      {"gib", 1024 * 1024 * 1024},
  };
  const auto found =
      std::find_if(std::begin(kUnits), std::end(kUnits), [&](const auto& known) { return unit == known.first; });
  if (found == std::end(kUnits)) return std::nullopt;
  if (found->second == 1 && scale != 1) return std::nullopt;  // no fraction of a byte
  const uint64_t bytes = whole * found->second + fraction * found->second / scale;
  if (bytes > 0xFFFFFFFFull) return std::nullopt;
  return bytes;
}

uint32_t TrackArgument(const std::string& text, const char* what) {
  const auto track = ParseTrack(text);
  if (!track)
    throw app::Failure(
        std::string(what) + " must be a track number from " + app::TrackRange() + ", not \"" + text + "\"",
        app::FailureKind::kUsage);
  return *track;
}

int32_t TimeArgument(const std::string& text) {
  const auto ms = app::ParseTime(text);
  if (!ms)
    throw app::Failure(std::string("TIME must be ") + app::kTimeForms + ", not \"" + text + "\"",
                       app::FailureKind::kUsage);
  return *ms;
}

void AddWidthFlags(CLI::App& command, WidthFlags& flags) {
  auto* half = command.add_flag("--half", flags.half, "The half-width title (ASCII and half-width katakana)");
  auto* full =
      command.add_flag("--full", flags.full, "The full-width title (kana, kanji, and ASCII in full-width forms)")
          ->excludes(half);
  command.add_flag("--both", flags.both, "Both titles, in one step (half-width katakana let in as needed)")
      ->excludes(half)
      ->excludes(full);
  command.add_flag("--kana", flags.kana, "Let half-width katakana into a half-width title");
}

app::TitleChange WidthFlags::Change() const {
  if (both) return {std::nullopt, kana, true};
  if (full) return {app::TitleWidth::kFull, kana};
  if (half || kana) return {app::TitleWidth::kHalf, kana};
  return {};
}

void AddDryRunFlag(CLI::App& command, bool& dryRun) {
  command.add_flag("--dry-run", dryRun, "Only ask the recorder whether it would accept; change nothing");
}

Reply ReplyOf(app::Outcome outcome) {
  Reply reply;
  reply.json = std::move(outcome.json);
  reply.note = std::move(outcome.note);
  return reply;
}

}  // namespace dervo::cli
