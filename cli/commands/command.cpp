#include "cli/commands/command.h"

#include <algorithm>
#include <cctype>

#include "app/time_text.h"

namespace dervo::cli {

Reply RecorderAction::Run(const Context& context) {
  app::Recorder recorder(app::ChooseDevice(context.options.device), context.options.trace);
  Reply reply = RunOn(recorder, context);
  recorder.Close();
  return reply;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<uint32_t> ParseTrack(const std::string& text) {
  if (!AllDigits(text) || text.size() > 5) return std::nullopt;
  const unsigned long value = std::stoul(text);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<std::vector<uint8_t>> ParseHexFrame(const std::vector<std::string>& words) {
  std::vector<uint8_t> frame;
  for (const std::string& word : words) {
    // A word holds runs of hex digits apart by blanks, colons or commas; each
    // run is whole bytes.
    std::string run;
    for (size_t i = 0; i <= word.size(); ++i) {
      const char c = i < word.size() ? word[i] : ' ';
      if (c == ' ' || c == ':' || c == ',' || c == '\t') {
        if (run.size() % 2 != 0) return std::nullopt;
        for (size_t k = 0; k < run.size(); k += 2) {
          frame.push_back(static_cast<uint8_t>(std::stoul(run.substr(k, 2), nullptr, 16)));
        }
        run.clear();
      } else if (std::isxdigit(static_cast<unsigned char>(c))) {
        run += c;
      } else {
        return std::nullopt;
      }
    }
  }
  if (frame.empty()) return std::nullopt;
  return frame;
}

uint32_t TrackArgument(const std::string& text, const char* what) {
  const auto track = ParseTrack(text);
  if (!track) throw UsageError{std::string(what) + " must be a track number from 1 to 65535, not \"" + text + "\""};
  return *track;
}

int32_t TimeArgument(const std::string& text) {
  const auto ms = app::ParseTime(text);
  if (!ms) throw UsageError{"TIME must look like m:ss.mmm or h:mm:ss.mmm, not \"" + text + "\""};
  return *ms;
}

void AddWidthFlags(CLI::App& command, WidthFlags& flags) {
  auto* half = command.add_flag("--half", flags.half, "The half-width title (ASCII and half-width katakana)");
  command.add_flag("--full", flags.full, "The full-width title (kana, kanji, and ASCII in full-width forms)")
      ->excludes(half);
  command.add_flag("--kana", flags.kana, "Let half-width katakana into a half-width title");
}

app::TitleChange WidthFlags::Change() const {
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
