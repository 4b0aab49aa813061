#include "cli/commands/capture.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "app/exchange.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

constexpr int kUsbmonMapped = 220;  // LINKTYPE_USB_LINUX_MMAPPED
constexpr size_t kHeaderSize = 64;
constexpr uint8_t kAvcCommand = 0x80, kAvcAnswer = 0x81, kStatus = 0x01;

// One transfer: its submit and completion joined by URB id.
struct Transfer {
  uint32_t device = 0;
  bool toDevice = false;
  uint8_t request = 0;
  bool ok = false;
  std::vector<uint8_t> data;
  double started = 0, finished = 0;  // seconds
};

template <typename T>
T Field(const u_char* packet, size_t offset) {
  T value;
  std::memcpy(&value, packet + offset, sizeof value);
  return value;
}

// "send 80: 00 18 08" or "recv 81: failed", as the trace writes a transfer.
std::string Words(const Transfer& t) {
  char head[16];
  std::snprintf(head, sizeof head, "%s %02X:", t.toDevice ? "send" : "recv", t.request);
  std::string line = head;
  if (!t.ok) return line + " failed";
  for (const uint8_t byte : t.data) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    line += hex;
  }
  return line;
}

std::string Took(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1000);
  return text;
}

std::vector<Transfer> ReadTransfers(const std::string& path) {
  char error[PCAP_ERRBUF_SIZE] = "";
  pcap_t* capture = pcap_open_offline(path.c_str(), error);
  if (capture == nullptr) throw app::Failure("cannot read the capture " + path + ": " + error);
  if (pcap_datalink(capture) != kUsbmonMapped) {
    const int type = pcap_datalink(capture);
    pcap_close(capture);
    throw app::Failure("the capture " + path + " is of link type " + std::to_string(type) +
                       ", not a usbmon capture (220)");
  }
  std::vector<Transfer> done;
  std::map<uint64_t, Transfer> pending;
  pcap_pkthdr* header = nullptr;
  const u_char* packet = nullptr;
  while (pcap_next_ex(capture, &header, &packet) == 1) {
    if (header->caplen < kHeaderSize || packet[9] != 2) continue;  // control transfers only
    const auto urb = Field<uint64_t>(packet, 0);
    const double at = Field<int64_t>(packet, 16) + Field<int32_t>(packet, 24) / 1e6;
    const uint32_t length = std::min<uint32_t>(Field<uint32_t>(packet, 36), header->caplen - kHeaderSize);
    const bool in = (packet[10] & 0x80) != 0;
    if (packet[8] == 'S') {
      Transfer& t = pending[urb];
      t = {};
      t.device = packet[11];
      t.toDevice = !in;
      t.request = packet[41];
      t.started = at;
      if (!in) t.data.assign(packet + kHeaderSize, packet + kHeaderSize + length);
    } else if (packet[8] == 'C' || packet[8] == 'E') {
      auto it = pending.find(urb);
      if (it == pending.end()) continue;
      Transfer t = std::move(it->second);
      pending.erase(it);
      t.ok = packet[8] == 'C' && Field<int32_t>(packet, 28) == 0;
      t.finished = at;
      if (in) t.data.assign(packet + kHeaderSize, packet + kHeaderSize + length);
      if (!t.ok) t.data.clear();
      done.push_back(std::move(t));
    }
  }
  pcap_close(capture);
  return done;
}

}  // namespace

std::unique_ptr<Action> CaptureCommand::Define(CLI::App& command) {
  auto action = std::make_unique<CaptureCommand>();
  CLI::App* show = command.add_subcommand("show",
                                          "Print a capture as one line per command: the command, its "
                                          "answer and the time it took");
  show->add_option("FILE", action->file, "The capture (pcap, usbmon)")->required();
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
    std::string text = "#" + std::to_string(first.device) + " " + Words(first);
    const double until = answer != nullptr ? answer->finished : first.finished;
    if (answer != nullptr) text += " -> " + Words(*answer);
    if (answer != nullptr && answer->ok && !answer->data.empty())
      text += std::string(" (") + app::ResponseName(answer->data[0]) + ")";
    if (polls > 0) text += ", " + std::to_string(polls) + (polls == 1 ? " status read" : " status reads");
    text += ", " + Took(until - first.started);
    reply.text += text + "\n";
    commands.Push(app::Json::Object()
                      .Set("sent", Words(first))
                      .Set("answer", answer != nullptr ? app::Json(Words(*answer)) : app::Json())
                      .Set("statusReads", polls)
                      .Set("microseconds", static_cast<int64_t>((until - first.started) * 1e6 + 0.5)));
    polls = 0;
  };
  for (const Transfer& t : transfers) {
    if (t.toDevice && t.request == kAvcCommand) {
      if (command != nullptr) line(*command, nullptr);
      command = &t;
    } else if (!t.toDevice && t.request == kStatus && command != nullptr) {
      ++polls;
    } else if (!t.toDevice && t.request == kAvcAnswer && command != nullptr) {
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
