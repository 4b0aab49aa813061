// SPDX-License-Identifier: MIT
// The whole-disc read: everything `dervo info` reads of a 254-track disc, the
// same exports in the same order, read through the library and the real transport from the simulated recorder,
// with every control transfer taking the time USB gives it. Beside it, the
// least time the protocol allows for the same commands: their transfers
// times a transfer's time, each answer's time, and the polls and waits the
// exchange must make while the recorder has no answer yet. The library's own
// work, and any transfer or wait it adds, is what lies between the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "DervoAPI.h"
#include "goals.h"
#include "long_disc.h"
#include "timed_recorder.h"

namespace dervo::bench {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int32_t kTracks = kLongDiscTracks;
constexpr double kTimeGoal = 1.02;
// The protocol's own numbers: the exchange polls the status every 5 ms while
// nothing is ready; an answer carries at most 512 bytes, so a title read's
// first answer brings 487 text bytes after the 19 bytes before its data and
// the block's 6-byte header, and every further answer 493.
constexpr double kPollWaitNs = 5e6;
constexpr size_t kFirstAnswerText = 512 - 19 - 6;
constexpr size_t kLaterAnswerText = 512 - 19;

struct Scenario {
  const char* name;
  Timing timing;
  uint32_t heldPolls;   // status polls the recorder answers "nothing ready" after each command
  int repetitions = 0;  // 0: as the command line says
};

const Scenario kScenarios[] = {
    // A high-speed microframe a transfer, and as long again for the recorder to answer.
    {"answers_at_once", {microseconds(125), microseconds(125)}, 0},
    // The same, but the recorder has no answer yet at the first poll: every
    // command waits 5 ms once. A read takes seconds, so it is run three times.
    {"first_poll_not_ready", {microseconds(125), microseconds(125)}, 1, 3},
};

// The READ INFO BLOCK commands of one title text.
uint64_t TitleReads(size_t textLength) {
  if (textLength <= kFirstAnswerText) return 1;
  return 1 + (textLength - kFirstAnswerText + kLaterAnswerText - 1) / kLaterAnswerText;
}

// The commands the protocol prescribes for the read below, on this disc:
// each export's sequence, none of the optimistic reads failing.
uint64_t PrescribedCommands(const sim::RecorderState& state) {
  uint64_t commands = 1     // disc count: the presence read
                      + 3   // recording parameters: open, read, close
                      + 6   // device info: capacity and recording mode, each open, read, close
                      + 3   // write protection: open, read, close
                      + 3   // device text: open, read, close
                      + 3;  // track count: open, read, close
  commands += 2 + TitleReads(state.disc.halfTitle.size());  // open, the text, close
  commands += 2 + TitleReads(state.disc.fullTitle.size());
  for (const sim::Track& track : state.disc.tracks) {
    commands += 3;  // encoding, duration, attribute
    commands += TitleReads(track.halfTitle.size()) + TitleReads(track.fullTitle.size());
  }
  return commands;
}

// What `dervo info` reads, export by export in the order the tool calls them
// (app/disc_report.cpp, ReadDisc), and nothing else; false as soon as one
// export fails. The tool's own work on the answers (the report, the text) is
// not part of it.
bool ReadWholeDisc(DeviceHandle h) {
  char text[DERVO_TITLE_BUFFER_SIZE], deviceText[DERVO_DEVICE_TEXT_SIZE];
  if (DervoGetDiscCount(h) != 1 || DervoGetDiscName(h, text, 1) != 1 || DervoGetDiscName(h, text, 0) != 1) {
    return false;
  }
  uint32_t isProtected = 0, channels = 0, bitRate = 0, n1 = 0, n2 = 0;
  char codec[4];
  uint16_t modeWord = 0;
  DeviceInfo info{};
  if (DervoGetRecordingParameters(h, codec, &channels, &bitRate, &modeWord) != 1 || DervoGetDeviceInfo(h, &info) != 1 ||
      DervoWriteProtected(h, &isProtected) != 1) {
    return false;
  }
  DervoGetAVDeviceInfo(h, deviceText, &n1, &n2);  // always 1
  if (deviceText[0] == 0) return false;
  const int32_t tracks = DervoFileCount(h);
  if (tracks != kTracks) return false;
  for (int32_t track = 1; track <= tracks; ++track) {
    MusicInfo music{};
    const auto t = static_cast<uint32_t>(track);
    if (DervoGetMusicAttribution(h, t, &music) != 1 || DervoGetMusicTitle(h, t, text, 1) != 1 ||
        DervoGetMusicTitle(h, t, text, 0) != 1) {
      return false;
    }
  }
  return true;
}

void WholeDiscRead(benchmark::State& state, const Scenario& scenario) {
  const sim::RecorderState disc = LongDisc(scenario.heldPolls);
  TimedRecorder::Prepare(disc, scenario.timing);
  DeviceHandle h = 0;
  if (DervoOpen(kTimedRecorderName, &h) != 1) {
    state.SkipWithError("the timed recorder does not open");
    return;
  }
  TimedRecorder* recorder = TimedRecorder::Opened();
  bool ok = true;
  TransferCounts before = recorder->Counts();
  for (auto _ : state) {
    if (!ReadWholeDisc(h)) {
      ok = false;
      break;
    }
  }
  const TransferCounts after = recorder->Counts();
  DervoClose(h);
  if (!ok) {
    state.SkipWithError("an export failed during the read");
    return;
  }

  const auto reads = static_cast<double>(state.iterations());
  const uint64_t commands = PrescribedCommands(disc);
  const uint64_t perCommand = 4 + scenario.heldPolls;  // drain, send, the polls, answer
  const double transferNs = static_cast<double>(std::chrono::nanoseconds(scenario.timing.transfer).count());
  const double answerNs = static_cast<double>(std::chrono::nanoseconds(scenario.timing.answer).count());
  const double minimumNs = static_cast<double>(commands) *
                           (static_cast<double>(perCommand) * transferNs + answerNs + scenario.heldPolls * kPollWaitNs);
  state.counters["commands"] = static_cast<double>(after.commands - before.commands) / reads;
  state.counters["transfers"] = static_cast<double>(after.transfers - before.transfers) / reads;
  state.counters["prescribed_commands"] = static_cast<double>(commands);
  state.counters["prescribed_transfers"] = static_cast<double>(commands * perCommand);
  state.counters["minimum_ms"] = minimumNs / 1e6;
}

void AddGoals(const Scenario& scenario) {
  const std::string name = std::string("disc/whole_read/") + scenario.name;
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* m = Find(results, name);
    if (m == nullptr) return std::nullopt;
    const double minimumNs = m->Counter("minimum_ms") * 1e6;
    const double ratio = m->realNs / minimumNs;
    const double overNs = (m->realNs - minimumNs) / m->Counter("commands");
    return Verdict{std::string("whole-disc read, ") + scenario.name + ": time",
                   Format("%.1f ms, protocol minimum %.1f ms: x%.4f (%+.1f us a command)", m->realNs / 1e6,
                          minimumNs / 1e6, ratio, overNs / 1e3),
                   Format("at most x%.2f the minimum", kTimeGoal), ratio <= kTimeGoal};
  });
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* m = Find(results, name);
    if (m == nullptr) return std::nullopt;
    const double transfers = m->Counter("transfers");
    const double prescribed = m->Counter("prescribed_transfers");
    return Verdict{std::string("whole-disc read, ") + scenario.name + ": transfers",
                   Format("%.0f, %.0f commands (prescribed: %.0f, %.0f)", transfers, m->Counter("commands"), prescribed,
                          m->Counter("prescribed_commands")),
                   Format("exactly %u per prescribed command", 4 + scenario.heldPolls), transfers == prescribed};
  });
}

const bool kRegistered = [] {
  for (const Scenario& scenario : kScenarios) {
    auto* registered =
        benchmark::RegisterBenchmark((std::string("disc/whole_read/") + scenario.name).c_str(),
                                     [&scenario](benchmark::State& state) { WholeDiscRead(state, scenario); });
    registered->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(ReportFastest);
    if (scenario.repetitions > 0) registered->Repetitions(scenario.repetitions);
    AddGoals(scenario);
  }
  return true;
}();

}  // namespace
}  // namespace dervo::bench
