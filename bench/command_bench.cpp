// SPDX-License-Identifier: MIT
// The library's own cost per command. Representative exports run against the
// instant pipe, a recorder that answers at once, beside the bare cost of the
// same transfers made straight into that pipe; what is left is the library's
// own work, set against one 125 us USB microframe, and its instructions per
// call, counted by callgrind. Each export's heap blocks are counted too: it
// may take none, its command records live on the stack.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "DervoAPI.h"
#include "alloc_count.h"
#include "goals.h"
#include "instant_pipe.h"
#include "instructions.h"
#include "plain_exports.h"
#include "platform/platform.h"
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

// One export under measurement: the commands it sends, the call, and the
// same call to the plain implementation (plain_exports.h) where there is one.
struct Case {
  std::string name;
  std::vector<Exchange> script;
  std::function<bool()> call;
  std::function<bool()> plain;
};

// The free space the script's capacity block gives: ten minutes (51679 frames)
// of full-rate stereo, 424 bytes a frame.
constexpr uint32_t kBenchFreeSpace = 51679u * 424u;

std::vector<std::shared_ptr<Case>> Cases() {
  std::vector<std::shared_ptr<Case>> cases;
  auto add = [&](Case c) { cases.push_back(std::make_shared<Case>(std::move(c))); };

  {  // open, READ INFO BLOCK of the track count (254), close
    Case c{"DervoFileCount",
           {},
           [] { return DervoFileCount(kBenchHandle) == 254; },
           [] { return plain::FileCount(kBenchHandle) == 254; }};
    const Bytes read = {0x00, 0x18, 0x06, 0x02, 0x10, 0x10, 0x01, 0x30, 0x00,
                        0x10, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    c.script = {Accepted(OpenList(0x1001, 0x01)),
                {read, ReadAnswer(read, {0, 0, 0, 0, 0, 0, 0x00, 0xFE})},
                Accepted(OpenList(0x1001, 0x00))};
    add(std::move(c));
  }
  {  // open, the capacity block, close; the same for the recording mode behind the status descriptor
    Case c{"DervoGetDeviceInfo",
           {},
           [] {
             DeviceInfo info{};
             return DervoGetDeviceInfo(kBenchHandle, &info) == 1 && info.freeSpace == kBenchFreeSpace;
           },
           [] {
             DeviceInfo info{};
             return plain::GetDeviceInfo(kBenchHandle, &info) == 1 && info.freeSpace == kBenchFreeSpace;
           }};
    const Bytes capacity = {0x00, 0x18, 0x06, 0x02, 0x10, 0x10, 0x00, 0x30, 0x80,
                            0x03, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes mode = {0x00, 0x18, 0x09, 0x80, 0x01, 0x03, 0x30, 0x88, 0x01, 0x00, 0x30, 0x88,
                        0x05, 0x00, 0x30, 0x88, 0x07, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bytes figures(17, 0xEE);  // the disc's figure at data byte 17, an hour; the free space at 24, ten minutes
    figures.insert(figures.end(), {0x00, 0x01, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0x00, 0x00, 0x10, 0x00, 0x00});
    c.script = {Accepted(OpenList(0x1000, 0x01)),
                {capacity, ReadAnswer(capacity, figures)},
                Accepted(OpenList(0x1000, 0x00)),
                Accepted({0x00, 0x18, 0x08, 0x80, 0x00, 0x01, 0x00}),
                {mode, ReadAnswer(mode, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x90, 0x00, 0x12, 0x34})},
                Accepted({0x00, 0x18, 0x08, 0x80, 0x00, 0x00, 0x00})};
    add(std::move(c));
  }
  {  // open, the identifier descriptor, close
    Case c{"DervoGetAVDeviceInfo",
           {},
           [] {
             char text[DERVO_DEVICE_TEXT_SIZE];
             uint32_t number1 = 0, number2 = 0;
             return DervoGetAVDeviceInfo(kBenchHandle, text, &number1, &number2) == 1 && text[0] == 'B';
           },
           [] {
             char text[DERVO_DEVICE_TEXT_SIZE];
             uint32_t number1 = 0, number2 = 0;
             return plain::GetAVDeviceInfo(kBenchHandle, text, &number1, &number2) == 1 && text[0] == 'B';
           }};
    const Bytes read = {0x00, 0x18, 0x09, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The descriptor with no root lists: its length, four size bytes, n = 0, the
    // 13 subunit bytes, the manufacturer's 11 and then the text.
    const std::string text = "BENCH RECORDER";
    const auto m = static_cast<uint8_t>(11 + text.size());
    Bytes descriptor = {0x00, static_cast<uint8_t>(34 + text.size()), 1, 2, 2, 2, 0x00, 0x00, 0x00, 13};
    descriptor.resize(descriptor.size() + 13, 0x00);
    descriptor.insert(descriptor.end(), {0x00, m});
    descriptor.resize(descriptor.size() + 11, 0x00);
    descriptor.insert(descriptor.end(), text.begin(), text.end());
    c.script = {Accepted({0x00, 0x18, 0x08, 0x00, 0x01, 0x00}),
                {read, ReadAnswer(read, descriptor)},
                Accepted({0x00, 0x18, 0x08, 0x00, 0x00, 0x00})};
    add(std::move(c));
  }
  {  // encoding and duration, the attribute byte; the track list is open already
    Case c{"DervoGetMusicAttribution",
           {},
           [] {
             MusicInfo info{};
             return DervoGetMusicAttribution(kBenchHandle, 1, &info) == 1 && info.duration == 205116;
           },
           [] {
             MusicInfo info{};
             return plain::GetMusicAttribution(kBenchHandle, 1, &info) == 1 && info.duration == 205116;
           }};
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
  {  // open, four reads of the 1793-byte kana title, close
    // The title exports have no plain implementation: their cost is the codec's.
    Case c{"DervoGetDiscName",
           {},
           [] {
             char buffer[1794];
             return DervoGetDiscName(kBenchHandle, buffer, 1) == 1;
           },
           {}};
    ScriptTitleRead(c.script, 0x1801, 0, DeviceTitle(TitleKind::kKana));
    add(std::move(c));
  }
  {  // the read as above, write open, seven 256-byte pieces, close
    static const std::string title = [] {
      std::string t;
      for (size_t i = 0; i < 1792; ++i) t += "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789"[i % 37];
      return t;
    }();
    Case c{"DervoSetDiscName", {}, [] { return DervoSetDiscName(kBenchHandle, title.c_str(), 1, 0) == 1; }, {}};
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
  {  // one command
    Case c{"DervoMoveAudioTrack",
           {},
           [] { return DervoMoveAudioTrack(kBenchHandle, 1, 254) == 1; },
           [] { return plain::MoveAudioTrack(kBenchHandle, 1, 254) == 1; }};
    c.script = {
        Accepted({0x00, 0x18, 0x43, 0xFF, 0x00, 0x00, 0x20, 0x10, 0x01, 0x00, 0x00, 0x20, 0x10, 0x01, 0x00, 0xFD})};
    add(std::move(c));
  }
  return cases;
}

// One call with the transfers logged: what the bare benchmark replays.
bool LogOneCall(const Case& c, const std::function<bool()>& call, std::vector<Transfer>& transfers) {
  InstantPipe& pipe = InstantPipe::Instance();
  pipe.Load(c.script);
  pipe.StartLog();
  const bool ok = call();
  transfers = pipe.StopLog();
  return ok && pipe.Error().empty();
}
bool LogOneCall(const Case& c, std::vector<Transfer>& transfers) { return LogOneCall(c, c.call, transfers); }

bool SameTransfers(const std::vector<Transfer>& a, const std::vector<Transfer>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Transfer& x, const Transfer& y) {
    return x.send == y.send && x.request == y.request && x.length == y.length && x.bytes == y.bytes;
  });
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
}

// The plain implementation of the export: it must make the very transfers
// the export makes, or it would measure another exchange.
void PlainBenchmark(benchmark::State& state, const Case& c) {
  std::vector<Transfer> library, plain;
  if (!LogOneCall(c, library) || !LogOneCall(c, c.plain, plain)) {
    state.SkipWithError(("a call failed: " + InstantPipe::Instance().Error()).c_str());
    return;
  }
  if (!SameTransfers(library, plain)) {
    state.SkipWithError("the plain implementation's transfers differ from the export's");
    return;
  }
  for (auto _ : state) {
    if (!c.plain()) {
      state.SkipWithError("the plain implementation failed during the run");
      break;
    }
  }
  state.counters["transfers"] = static_cast<double>(plain.size());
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

// Instructions per call of each export as this benchmark counted them before
// the fixed cost per command was cut (docs/PERFORMANCE.md): in all, instant
// pipe included, and the library's own (less the bare transfers, so that a
// change to the pipe moves neither). A short export, a few commands, must now
// take at most 70% of its own instructions then; the title exports are shown
// beside theirs.
constexpr double kInstructionGoal = 0.70;
struct InstructionsBefore {
  const char* name;
  double all;
  double own;
  bool judged;
};
constexpr InstructionsBefore kInstructionsBefore[] = {
    {"DervoFileCount", 6440, 5439, true},        {"DervoGetDeviceInfo", 12850, 10876, true},
    {"DervoGetAVDeviceInfo", 6759, 5753, true},  {"DervoGetMusicAttribution", 7304, 6307, true},
    {"DervoMoveAudioTrack", 2469, 2114, true},   {"DervoGetDiscName", 85225, 83003, false},
    {"DervoSetDiscName", 123819, 118367, false},
};
const InstructionsBefore* FindBefore(const std::string& name) {
  for (const InstructionsBefore& before : kInstructionsBefore) {
    if (name == before.name) return &before;
  }
  return nullptr;
}

// A short export against its plain implementation (plain_exports.h), the
// same transfers written straightforwardly: at most as many instructions per
// call. Both make the same transfers, so their own instructions compare as
// their counts in all do.
constexpr double kPlainGoal = 1.0;

void AddPlainGoal(const std::string& name) {
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* lib = Find(results, "instructions/command/" + name + "/library");
    const Measured* plain = Find(results, "instructions/command/" + name + "/plain");
    const Measured* raw = Find(results, "instructions/command/" + name + "/bare");
    // Judged only when the timed run saw the plain call make the export's transfers.
    if (lib == nullptr || plain == nullptr || raw == nullptr || Find(results, "command/" + name + "/plain") == nullptr)
      return std::nullopt;
    const double all = lib->Counter("instructions");
    const double reference = plain->Counter("instructions");
    const double transfers = raw->Counter("instructions");
    const double ratio = all / reference;
    return Verdict{name + ": instructions per call, against the plain implementation",
                   Format("%.0f = %.2f of the plain %.0f (own %.0f against %.0f)", all, ratio, reference,
                          all - transfers, reference - transfers),
                   Format("<= %.2f of the plain", kPlainGoal), ratio <= kPlainGoal};
  });
}

void AddGoals(const std::string& name) {
  const std::string library = "command/" + name + "/library";
  const std::string bare = "command/" + name + "/bare";
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* lib = Find(results, "instructions/" + library);
    const Measured* raw = Find(results, "instructions/" + bare);
    if (lib == nullptr || raw == nullptr) return std::nullopt;
    const double all = lib->Counter("instructions");
    const double own = all - raw->Counter("instructions");
    const InstructionsBefore* before = FindBefore(name);
    if (before == nullptr) {
      return Verdict{name + ": instructions per call", Format("%.0f, the library's own %.0f", all, own), "(shown)",
                     true};
    }
    const double ratio = own / before->own;
    return Verdict{
        name + ": instructions per call",
        Format("own %.0f = %.2f of %.0f before; in all %.0f (%.0f before)", own, ratio, before->own, all, before->all),
        before->judged ? Format("own <= %.2f of before", kInstructionGoal) : "(shown)",
        !before->judged || ratio <= kInstructionGoal};
  });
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
  // A title export's commands share one call's work: a long title read costs
  // its caller so much in all, over so many transfers.
  if (name.find("DiscName") != std::string::npos) {
    AddGoal([=](const Results& results) -> std::optional<Verdict> {
      const Measured* lib = Find(results, library);
      const Measured* raw = Find(results, bare);
      if (lib == nullptr || raw == nullptr) return std::nullopt;
      const double ownNs = lib->cpuNs - raw->cpuNs;
      return Verdict{name + ": own CPU per call",
                     Format("%.0f ns = %.2f%% of a microframe, over %.0f transfers", ownNs, 100 * ownNs / kMicroframeNs,
                            lib->Counter("transfers")),
                     "(shown)", true};
    });
  }
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* lib = Find(results, library);
    if (lib == nullptr) return std::nullopt;
    const double blocks = lib->Counter("heap_blocks");
    return Verdict{name + ": heap blocks per call", Format("%.0f", blocks), "none: the records live on the stack",
                   blocks == 0};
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

// ---- the poll's wait ---------------------------------------------------------
//
// While the recorder has no answer yet the exchange waits 5 ms between status
// polls: a sleep, not a spin. Measured alone (the platform's sleep) and as the
// exchange makes it (DervoFileCount with every command's first poll held, three
// waits a call): how much longer than 5 ms a wait lasts, and the CPU it costs.
constexpr double kPollWaitNs = 5e6;
constexpr double kOversleepGoal = 0.02;
constexpr double kWaitCpuGoal = 0.01;

void AddWaitGoals(const std::string& benchmark, const std::string& what, double waits) {
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* m = Find(results, benchmark);
    if (m == nullptr) return std::nullopt;
    const double over = m->realNs / waits - kPollWaitNs;
    return Verdict{what + ": oversleep per 5 ms wait",
                   Format("%.1f us = %.2f%% (fastest run)", over / 1e3, 100 * over / kPollWaitNs),
                   Format("within %.0f%% of 5 ms", 100 * kOversleepGoal),
                   over >= 0 && over <= kOversleepGoal * kPollWaitNs};
  });
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* m = Find(results, benchmark + kMedianSuffix);
    if (m == nullptr) return std::nullopt;
    const double cpu = m->cpuNs / waits;
    return Verdict{what + ": CPU per 5 ms wait",
                   Format("%.1f us = %.2f%% (median)", cpu / 1e3, 100 * cpu / kPollWaitNs),
                   Format("< %.0f%% of the wait", 100 * kWaitCpuGoal), cpu < kWaitCpuGoal * kPollWaitNs};
  });
}

void RegisterWaits(const std::shared_ptr<Case>& fileCount) {
  auto* sleep = benchmark::RegisterBenchmark("wait/SleepMs/5", [](benchmark::State& state) {
    for (auto _ : state) platform::SleepMs(5);
  });
  AddWaitGoals("wait/SleepMs/5", "SleepMs(5)", 1);
  auto* poll =
      benchmark::RegisterBenchmark("wait/DervoFileCount/first_poll_not_ready", [fileCount](benchmark::State& state) {
        InstantPipe& pipe = InstantPipe::Instance();
        pipe.Load(fileCount->script);
        pipe.HoldFirstPoll(true);
        for (auto _ : state) {
          if (!fileCount->call()) {
            state.SkipWithError("the export failed");
            break;
          }
        }
      });
  AddWaitGoals("wait/DervoFileCount/first_poll_not_ready", "DervoFileCount, first polls held", 3);
  // A busy machine can only make a sleep longer: the fastest run counts for
  // the oversleep, the median for the CPU (the process's, this thread's alone).
  for (auto* b : {sleep, poll}) b->Iterations(60)->Unit(benchmark::kMillisecond)->Apply(ReportFastest);
}

const bool kRegistered = [] {
  const std::vector<std::shared_ptr<Case>> cases = Cases();
  RegisterWaits(cases.front());
  for (const std::shared_ptr<Case>& c : cases) {
    benchmark::RegisterBenchmark(("command/" + c->name + "/library").c_str(),
                                 [c](benchmark::State& state) { LibraryBenchmark(state, *c); });
    benchmark::RegisterBenchmark(("command/" + c->name + "/bare").c_str(),
                                 [c](benchmark::State& state) { BareBenchmark(state, *c); });
    AddGoals(c->name);
    if (c->plain) {
      benchmark::RegisterBenchmark(("command/" + c->name + "/plain").c_str(),
                                   [c](benchmark::State& state) { PlainBenchmark(state, *c); });
      AddPlainGoal(c->name);
      AddInstructionCount(
          "command/" + c->name + "/plain", [c] { InstantPipe::Instance().Load(c->script); }, [c] { c->plain(); });
    }
    AddInstructionCount(
        "command/" + c->name + "/library", [c] { InstantPipe::Instance().Load(c->script); }, [c] { c->call(); });
    // The bare transfers of one call, logged when the count is prepared.
    auto transfers = std::make_shared<std::vector<Transfer>>();
    AddInstructionCount(
        "command/" + c->name + "/bare",
        [c, transfers] {
          LogOneCall(*c, *transfers);
          InstantPipe::Instance().Load(c->script);
        },
        [transfers] { ReplayTransfers(kBenchHandle, *transfers); });
  }
  return true;
}();

}  // namespace
}  // namespace dervo::bench
