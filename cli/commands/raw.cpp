// SPDX-License-Identifier: MIT
#include "cli/commands/raw.h"

#include "app/exchange.h"
#include "cli/text_layout.h"

namespace dervo::cli {

// Sends one frame the user typed in hex and shows the answer in hex, with the name of its response
// code. Check() turns the words into bytes and RunOn() sends them unchanged.
std::unique_ptr<Action> RawCommand::Define(CLI::App& command) {
  auto action = std::make_unique<RawCommand>();
  command.add_option("HEX", action->words, "The frame's bytes, such as 01 18 09 ...")->required();
  return action;
}

void RawCommand::Check() {
  const auto parsed = ParseHexFrame(words);
  if (!parsed)
    throw app::Failure("HEX must be pairs of hex digits, such as 01 18 09 or 011809", app::FailureKind::kUsage);
  if (parsed->size() > 512) throw app::Failure("an AV/C frame holds at most 512 bytes", app::FailureKind::kUsage);
  // OnlyAsks() looks at the first byte of this field, so it can tell a CONTROL frame from an
  // inquiry only once the bytes are stored here.
  frame = *parsed;
}

Reply RawCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const std::vector<uint8_t> answer = app::Exchange(recorder, frame);
  Reply reply;
  const std::string hex = HexBytes(answer.data(), answer.size());
  reply.text = hex + "\n";
  reply.json.Set("sent", HexBytes(frame.data(), frame.size())).Set("received", hex);
  // The response code is the answer's first byte, so an empty answer has none: the JSON gets an
  // empty value and the note says so.
  const bool answered = !answer.empty();
  reply.json.Set("response", answered ? app::Json(app::ResponseName(answer[0])) : app::Json());
  reply.note = answered ? std::string(app::ResponseName(answer[0])) + ", " + std::to_string(answer.size()) + " bytes"
                        : "an empty answer";
  return reply;
}

}  // namespace dervo::cli
