// The library's own cost per command. Representative exports run against the
// instant pipe, a recorder that answers at once, beside the bare cost of the
// same transfers made straight into that pipe; what is left is the library's
// own work, set against one 125 us USB microframe. Each export's heap blocks
// are counted too: only its command records may take any.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "DervoAPI.h"
#include "alloc_count.h"
#include "goals.h"
#include "instant_pipe.h"
#include "titles.h"
#include "usb/recorder_pipe.h"

namespace dervo::bench {
namespace {

constexpr double kMicroframeNs = 125000.0;
constexpr double kOwnShareGoal = 0.02;
constexpr size_t kTransfersPerCommand = 4;  // drain status read, send, status poll, answer read

uint8_t High(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t Low(uint32_t v) { return static_cast<uint8_t>(v); }

// The recorder's answers, made from the requests.
using usb::EchoAnswer;
using usb::ReadAnswer;

Exchange Accepted(const Bytes& request) { return {request, EchoAnswer(request)}; }

Bytes OpenList(uint16_t list, uint8_t subfunction) {
  return {0x00, 0x18, 0x08, 0x10, High(list), Low(list), subfunction, 0x00};
}

Bytes ReadText(uint16_t list, uint16_t entry, uint32_t length, uint32_t address) {
  return {0x00, 0x18, 0x06, 0x02, 0x20, High(list),   Low(list),   High(entry),   Low(entry),  0x30,
          0x00, 0x0A, 0x00, 0xFF, 0x00, High(length), Low(length), High(address), Low(address)};
}

Bytes WriteText(uint16_t list, uint16_t entry, uint32_t address, uint32_t original, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  Bytes frame = {0x00,        0x18,       0x07,   0x02,          0x20,         High(list),     Low(list),
                 High(entry), Low(entry), 0x30,   0x00,          0x0A,         0x00,           0x50,
                 0x00,        High(n),    Low(n), High(address), Low(address), High(original), Low(original)};
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

// The recorder took the whole piece and replaced `replaced` old bytes.
Bytes WriteTextAnswer(const Bytes& request, uint32_t replaced) {
  Bytes answer(request.begin(), request.begin() + 21);
  answer[0] = usb::kResponseAccepted;
  answer[19] = High(replaced);
  answer[20] = Low(replaced);
  return answer;
}

// Open, the text block in as few answers as the 512-byte answers allow (493
// data bytes each after the 19 bytes before the data), close.
void ScriptTitleRead(std::vector<Exchange>& script, uint16_t list, uint16_t entry, const Bytes& text) {
  constexpr size_t kAnswerData = 512 - 19;
  Bytes block = {
      0x00, 0x00, 0x00, 0x00, High(static_cast<uint32_t>(text.size())), Low(static_cast<uint32_t>(text.size()))};
  block.insert(block.end(), text.begin(), text.end());
  script.push_back(Accepted(OpenList(list, 0x01)));
  for (size_t received = 0; received < block.size();) {
    const size_t count = std::min(kAnswerData, block.size() - received);
    const Bytes request = ReadText(list, entry, received == 0 ? 0 : static_cast<uint32_t>(block.size() - received),
                                   static_cast<uint32_t>(received));
    script.push_back({request, ReadAnswer(request, Bytes(block.begin() + received, block.begin() + received + count))});
    received += count;
  }
  script.push_back(Accepted(OpenList(list, 0x00)));
}

// One export under measurement: the commands it sends, the call, and the heap
// blocks its command records take (a record allocates its operands, and its
// data when it has any).
struct Case {
  std::string name;
  std::vector<Exchange> script;
  std::function<bool()> call;
  uint64_t recordBlocks = 0;
};

std::vector<std::shared_ptr<Case>> Cases() {
  std::vector<std::shared_ptr<Case>> cases;
  auto add = [&](Case c) { cases.push_back(std::make_shared<Case>(std::move(c))); };

  {  // open, READ INFO BLOCK of the track count (254), close: 2 + 3 + 2 blocks
    Case c{"DervoFileCount", {}, [] { return DervoFileCount(kBenchHandle) == 254; }, 7};
    const Bytes read = {0x00, 0x18, 0x06, 0x02, 0x10, 0x10, 0x01, 0x30, 0x00,
                        0x10, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    c.script = {Accepted(OpenList(0x1001, 0x01)),
                {read, ReadAnswer(read, {0, 0, 0, 0, 0, 0, 0x00, 0xFE})},
                Accepted(OpenList(0x1001, 0x00))};
    add(std::move(c));
  }
  {  // encoding and duration (3 blocks each), the attribute byte (2); the track list is open already
    Case c{"DervoGetMusicAttribution",
           {},
           [] {
             MusicInfo info{};
             return DervoGetMusicAttribution(kBenchHandle, 1, &info) == 1 && info.duration == 205116;
           },
           8};
    const Bytes encoding = {0x00, 0x18, 0x06, 0x02, 0x20, 0x10, 0x01, 0x00, 0x00, 0x30,
                            0x80, 0x07, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes duration = {0x00, 0x18, 0x06, 0x02, 0x20, 0x10, 0x01, 0x00, 0x00, 0x30,
                            0x00, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes flag = {0x00, 0x18, 0x06, 0x01, 0x20, 0x10, 0x01, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x08};
    c.script = {{encoding, ReadAnswer(encoding, {0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x00})},
                {duration, ReadAnswer(duration, {0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x03, 0x25, 0x10})},
                {flag, EchoAnswer(flag, usb::kResponseStable, {0x01})}};
    add(std::move(c));
  }
  {  // open, four reads of the 1793-byte kana title (3 blocks each), close
    Case c{"DervoGetDiscName",
           {},
           [] {
             char buffer[1794];
             return DervoGetDiscName(kBenchHandle, buffer, 1) == 1;
           },
           16};
    ScriptTitleRead(c.script, 0x1801, 0, DeviceTitle(TitleKind::kKana));
    add(std::move(c));
  }
  {  // the read as above (16 blocks), write open, seven 256-byte pieces (3 each), close
    static const std::string title = [] {
      std::string t;
      for (size_t i = 0; i < 1792; ++i) t += "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789"[i % 37];
      return t;
    }();
    Case c{"DervoSetDiscName", {}, [] { return DervoSetDiscName(kBenchHandle, title.c_str(), 1, 0) == 1; }, 41};
    ScriptTitleRead(c.script, 0x1801, 0, DeviceTitle(TitleKind::kKana));
    c.script.push_back(Accepted(OpenList(0x1801, 0x03)));
    uint32_t oldLeft = static_cast<uint32_t>(kLongestTitle);
    for (uint32_t at = 0; at < title.size(); at += 256) {
      const Bytes piece(title.begin() + at, title.begin() + at + 256);
      const Bytes request = WriteText(0x1801, 0, at, oldLeft, piece);
      c.script.push_back({request, WriteTextAnswer(request, oldLeft)});
      oldLeft = 0;
    }
    c.script.push_back(Accepted(OpenList(0x1801, 0x00)));
    add(std::move(c));
  }
  {  // one command: 2 blocks
    Case c{"DervoMoveAudioTrack", {}, [] { return DervoMoveAudioTrack(kBenchHandle, 1, 254) == 1; }, 2};
    c.script = {
        Accepted({0x00, 0x18, 0x43, 0xFF, 0x00, 0x00, 0x20, 0x10, 0x01, 0x00, 0x00, 0x20, 0x10, 0x01, 0x00, 0xFD})};
    add(std::move(c));
  }
  return cases;
}

// One call with the transfers logged: what the bare benchmark replays.
bool LogOneCall(const Case& c, std::vector<Transfer>& transfers) {
  InstantPipe& pipe = InstantPipe::Instance();
  pipe.Load(c.script);
  pipe.StartLog();
  const bool ok = c.call();
  transfers = pipe.StopLog();
  return ok && pipe.Error().empty();
}

void LibraryBenchmark(benchmark::State& state, const Case& c) {
  std::vector<Transfer> transfers;
  if (!LogOneCall(c, transfers)) {
    state.SkipWithError(("the export failed: " + InstantPipe::Instance().Error()).c_str());
    return;
  }
  bool ok = true;
  const uint64_t blocks = CountAllocations([&] { ok = c.call(); });
  for (auto _ : state) {
    if (!c.call()) {
      ok = false;
      break;
    }
  }
  if (!ok || !InstantPipe::Instance().Error().empty()) state.SkipWithError("the export failed during the run");
  state.counters["commands"] = static_cast<double>(CountCommands(transfers));
  state.counters["transfers"] = static_cast<double>(transfers.size());
  state.counters["heap_blocks"] = static_cast<double>(blocks);
  state.counters["record_blocks"] = static_cast<double>(c.recordBlocks);
}

void BareBenchmark(benchmark::State& state, const Case& c) {
  std::vector<Transfer> transfers;
  if (!LogOneCall(c, transfers)) {
    state.SkipWithError("the export failed");
    return;
  }
  InstantPipe::Instance().Load(c.script);
  for (auto _ : state) ReplayTransfers(kBenchHandle, transfers);
  if (!InstantPipe::Instance().Error().empty()) state.SkipWithError(InstantPipe::Instance().Error().c_str());
  state.counters["transfers"] = static_cast<double>(transfers.size());
}

void AddGoals(const std::string& name) {
  const std::string library = "command/" + name + "/library";
  const std::string bare = "command/" + name + "/bare";
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* lib = Find(results, library);
    const Measured* raw = Find(results, bare);
    if (lib == nullptr || raw == nullptr) return std::nullopt;
    const double commands = lib->Counter("commands");
    const double ownNs = (lib->cpuNs - raw->cpuNs) / commands;
    const double share = ownNs / kMicroframeNs;
    return Verdict{name + ": own CPU per command",
                   Format("%.0f ns = %.2f%% of a microframe (export %.0f ns, bare %.0f ns, %.0f commands)", ownNs,
                          100 * share, lib->cpuNs, raw->cpuNs, commands),
                   Format("< %.0f%% of 125 us (%.0f ns)", 100 * kOwnShareGoal, kOwnShareGoal * kMicroframeNs),
                   share < kOwnShareGoal};
  });
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* lib = Find(results, library);
    if (lib == nullptr) return std::nullopt;
    const double blocks = lib->Counter("heap_blocks");
    const double records = lib->Counter("record_blocks");
    return Verdict{name + ": heap blocks per call", Format("%.0f (command records: %.0f)", blocks, records),
                   "only the command records'", blocks == records};
  });
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* lib = Find(results, library);
    if (lib == nullptr) return std::nullopt;
    const double commands = lib->Counter("commands");
    const double transfers = lib->Counter("transfers");
    return Verdict{name + ": transfers", Format("%.0f for %.0f commands", transfers, commands),
                   Format("%zu per command", kTransfersPerCommand),
                   transfers == commands * static_cast<double>(kTransfersPerCommand)};
  });
}

const bool kRegistered = [] {
  for (const std::shared_ptr<Case>& c : Cases()) {
    benchmark::RegisterBenchmark(("command/" + c->name + "/library").c_str(),
                                 [c](benchmark::State& state) { LibraryBenchmark(state, *c); });
    benchmark::RegisterBenchmark(("command/" + c->name + "/bare").c_str(),
                                 [c](benchmark::State& state) { BareBenchmark(state, *c); });
    AddGoals(c->name);
  }
  return true;
}();

}  // namespace
}  // namespace dervo::bench
