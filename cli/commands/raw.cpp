#include "cli/commands/raw.h"

#include <algorithm>

#include "DervoAPI.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

const char* ResponseName(uint8_t code) {
  switch (code) {
    case 0x08:
      return "NOT IMPLEMENTED";
    case 0x09:
      return "ACCEPTED";
    case 0x0A:
      return "REJECTED";
    case 0x0B:
      return "IN TRANSITION";
    case 0x0C:
      return "IMPLEMENTED/STABLE";
    case 0x0D:
      return "CHANGED";
    case 0x0F:
      return "INTERIM";
    default:
      return "not a response code";
  }
}

}  // namespace

std::unique_ptr<Action> RawCommand::Define(CLI::App& command) {
  auto action = std::make_unique<RawCommand>();
  command.add_option("HEX", action->words, "The frame's bytes, such as 01 18 09 ...")->required();
  return action;
}

void RawCommand::Check() {
  const auto parsed = ParseHexFrame(words);
  if (!parsed) throw UsageError{"HEX must be pairs of hex digits, such as 01 18 09 or 011809"};
  if (parsed->size() > 512) throw UsageError{"an AV/C frame holds at most 512 bytes"};
  frame = *parsed;
}

Reply RawCommand::RunOn(const app::Recorder& recorder, const Context&) {
  const DeviceHandle h = recorder.handle();
  const auto length = static_cast<uint32_t>(frame.size());
  recorder.Check(DervoUsbAvcSend(h, frame.data(), length) != 0, "send the frame");
  uint8_t answer[DERVO_ANSWER_BUFFER_SIZE] = {};
  uint32_t received = 0;
  recorder.Check(DervoUsbAvcRecv(h, answer, sizeof answer, &received) != 0, "read the answer");
  received = std::min<uint32_t>(received, sizeof answer);
  Reply reply;
  const std::string hex = HexBytes(answer, received);
  reply.text = hex + "\n";
  reply.json.Set("sent", HexBytes(frame.data(), frame.size())).Set("received", hex);
  reply.json.Set("response", received > 0 ? app::Json(ResponseName(answer[0])) : app::Json());
  reply.note = received > 0 ? std::string(ResponseName(answer[0])) + ", " + std::to_string(received) + " bytes"
                            : "an empty answer";
  return reply;
}

}  // namespace dervo::cli
