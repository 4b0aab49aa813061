// SPDX-License-Identifier: MIT
#include "cli/commands/capture.h"

#include <cstdio>
#include <vector>

#include "app/exchange.h"
#include "app/failure.h"
#include "usb/replay/capture_reader.h"

namespace dervo::cli {
namespace {

using Transfer = usb::replay::CapturedTransfer;

constexpr uint32_t kAvcCommand = 0x80, kAvcAnswer = 0x81, kStatus = 0x01;

// "send 80: 00 18 08" or "recv 81: failed", as the trace writes a transfer.
std::string Words(const Transfer& t) {
  char head[16];
  std::snprintf(head, sizeof head, "%s %02X:", t.in ? "recv" : "send", t.request);
  std::string line = head;
  if (t.status != 0) return line + " failed";
  for (const uint8_t byte : t.data) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    line += hex;
  }
  return line;
}

std::string Took(uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(us) / 1000);
  return text;
}

// The capture's control transfers, read as a replay reads them (usbmon's or
// USBPcap's form), or a failure saying why not.
std::vector<Transfer> ReadTransfers(const std::string& path) {
  std::vector<Transfer> transfers;
  std::string why;
  if (!usb::replay::ReadCapture(path, transfers, why)) throw app::Failure("cannot read the " + why);
  return transfers;
}

}  // namespace

std::unique_ptr<Action> CaptureCommand::Define(CLI::App& command) {
  auto action = std::make_unique<CaptureCommand>();
  CLI::App* show = command.add_subcommand("show",
                                          "Print a capture as one line per command: the command, its "
                                          "answer and the time it took");
  show->add_option("FILE", action->file, "The capture (pcap: usbmon's or USBPcap's)")->required();
  command.require_subcommand(1);
  return action;
}

Reply CaptureCommand::Run(const Context&) {
  const std::vector<Transfer> transfers = ReadTransfers(file);
  Reply reply;
  app::Json commands = app::Json::Array();
  // A command, the status reads while it was answered, and its answer.
  const Transfer* command = nullptr;
  int polls = 0;
  auto line = [&](const Transfer& first, const Transfer* answer) {
    std::string text = "#" + std::to_string(first.device & 0xFFFF) + " " + Words(first);
    const uint64_t until = answer != nullptr ? answer->doneUs : first.doneUs;
    const uint64_t took = until > first.timeUs ? until - first.timeUs : 0;
    if (answer != nullptr) text += " -> " + Words(*answer);
    if (answer != nullptr && answer->status == 0 && !answer->data.empty())
      text += std::string(" (") + app::ResponseName(answer->data[0]) + ")";
    if (polls > 0) text += ", " + std::to_string(polls) + (polls == 1 ? " status read" : " status reads");
    text += ", " + Took(took);
    reply.text += text + "\n";
    commands.Push(app::Json::Object()
                      .Set("sent", Words(first))
                      .Set("answer", answer != nullptr ? app::Json(Words(*answer)) : app::Json())
                      .Set("statusReads", polls)
                      .Set("microseconds", static_cast<int64_t>(took)));
    polls = 0;
  };
  for (const Transfer& t : transfers) {
    if (!t.in && t.request == kAvcCommand) {
      if (command != nullptr) line(*command, nullptr);
      command = &t;
    } else if (t.in && t.request == kStatus && command != nullptr) {
      ++polls;
    } else if (t.in && t.request == kAvcAnswer && command != nullptr) {
      line(*command, &t);
      command = nullptr;
    } else {
      line(t, nullptr);  // a status read of its own, the Vcom channel
    }
  }
  if (command != nullptr) line(*command, nullptr);
  reply.json.Set("commands", commands);
  return reply;
}

}  // namespace dervo::cli
