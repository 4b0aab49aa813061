// SPDX-License-Identifier: MIT
#include "cli/commands/titles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/disc_titles.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

app::TitleWidth WidthOf(bool full) { return full ? app::TitleWidth::kFull : app::TitleWidth::kHalf; }

// What a write of one title left of the other one, for the confirmation:
// "; the full-width title still reads "モーニング" (--both sets both)".
std::string OtherTitleNote(const app::TitleSet& set) {
  if (!set.other) return "";
  const app::OtherTitle& other = *set.other;
  const std::string which = std::string("the ") + app::WidthAdjective(other.width) + " title";
  if (other.title.empty()) return other.canSet ? "; " + which + " is empty (--both sets both)" : "";
  const std::string reads = "; " + which + " still reads \"" + VisibleText(other.title) + "\"";
  return reads + (other.canSet ? " (--both sets both)" : ", and it cannot hold the new one");
}

// The reply to a title written: what the recorder now holds, and which title.
Reply TitleReply(const app::TitleSet& set, const std::string& done) {
  Reply reply;
  reply.json = app::TitleSetJson(set);
  const std::string stored = "\"" + VisibleText(set.stored) + "\"";
  if (set.both) {
    reply.note =
        done + " " + stored + " (half-width title) and \"" + VisibleText(set.fullStored) + "\" (full-width title)";
    if (!set.readProblem.empty()) reply.note += "; reading them back failed: " + set.readProblem;
    reply.note += ".";
    return reply;
  }
  reply.note = done + " " + stored + " (" + app::DescribeTitleSet(set) + ")" + OtherTitleNote(set) + ".";
  return reply;
}

}  // namespace

std::unique_ptr<Action> TitleCommand::Define(CLI::App& command) {
  auto action = std::make_unique<TitleCommand>();
  AddWidthFlags(command, action->width);
  command.add_option("NEW", action->text, "The new title (UTF-8)");
  return action;
}

void TitleCommand::Check() {
  if (width.both && !text)
    throw app::Failure("--both sets both titles: give the new title (NEW)", app::FailureKind::kUsage);
}

Reply TitleCommand::RunOn(const app::Recorder& recorder, const Context&) {
  if (text) return TitleReply(app::SetDiscTitle(recorder, *text, width.Change()), "Disc title set to");
  Reply reply;
  const std::string title = app::ReadDiscTitle(recorder, width.Read());
  reply.text = VisibleText(title) + "\n";
  reply.json.Set("width", app::WidthWord(width.Read())).Set("title", title);
  return reply;
}

std::unique_ptr<Action> RenameCommand::Define(CLI::App& command) {
  auto action = std::make_unique<RenameCommand>();
  AddTrackArgument(command, *action, "N", "Track number", action->track)->required();
  command.add_option("TITLE", action->text, "The new title (UTF-8)")->required();
  AddWidthFlags(command, action->width);
  return action;
}

Reply RenameCommand::RunOn(const app::Recorder& recorder, const Context&) {
  Reply reply = TitleReply(app::RenameTrack(recorder, track, text, width.Change()),
                           "Track " + std::to_string(track) + " renamed to");
  reply.json.Set("track", track);
  return reply;
}

std::unique_ptr<Action> CharcodeCommand::Define(CLI::App& command) {
  auto action = std::make_unique<CharcodeCommand>();
  command.add_flag("--full", action->full, "The full-width title's entry (default: the half-width one)");
  command.add_option("CODE", action->codeText, "0 to 255, decimal or 0x hex");
  return action;
}

void CharcodeCommand::Check() {
  if (codeText.empty()) return;
  const bool hex = codeText.rfind("0x", 0) == 0 || codeText.rfind("0X", 0) == 0;
  const std::string digits = hex ? codeText.substr(2) : codeText;
  const bool valid = !digits.empty() && digits.size() <= 3 &&
                     std::all_of(digits.begin(), digits.end(),
                                 [&](unsigned char c) { return hex ? std::isxdigit(c) : std::isdigit(c); });
  const unsigned long value = valid ? std::stoul(digits, nullptr, hex ? 16 : 10) : 256;
  if (value > 255)
    throw app::Failure("CODE must be 0 to 255 (or 0x00 to 0xFF), not \"" + codeText + "\"", app::FailureKind::kUsage);
  code = static_cast<uint8_t>(value);
}

Reply CharcodeCommand::RunOn(const app::Recorder& recorder, const Context&) {
  Reply reply;
  char hex[8];
  const app::TitleWidth width = WidthOf(full);
  reply.json.Set("width", app::WidthWord(width));
  if (code) {
    app::SetCharacterCode(recorder, width, *code);
    std::snprintf(hex, sizeof hex, "0x%02X", *code);
    reply.json.Set("code", *code);
    reply.note =
        std::string("The character code of the ") + app::WidthAdjective(width) + " disc title is now " + hex + ".";
    return reply;
  }
  const uint8_t read = app::ReadCharacterCode(recorder, width);
  std::snprintf(hex, sizeof hex, "0x%02X", read);
  reply.text = std::string(hex) + (read == app::kNoCharacterCode ? " (none)" : "") + "\n";
  reply.json.Set("code", read).Set("present", read != app::kNoCharacterCode);
  return reply;
}

}  // namespace dervo::cli
