// SPDX-License-Identifier: MIT
// The simulated recorder at scale. A host's test suite: 10,000 commands
// through the library and the real transport to a simulated disc of 254
// tracks, with no time for the transfers, so that only the host's and the
// simulator's own work is measured; the same suite on discs four and sixteen
// times as large, where a command must cost what it costs on the small one.
// Beside it the disc file: loaded and saved, by the size of the disc.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DervoAPI.h"
#include "goals.h"
#include "long_disc.h"
#include "simulator/disc_file.h"
#include "timed_recorder.h"

namespace dervo::bench {
namespace {

constexpr uint64_t kSuiteCommands = 10000;
constexpr size_t kSuiteTracks = kLongDiscTracks;
constexpr size_t kDiscSizes[] = {kSuiteTracks, 4 * kSuiteTracks, 16 * kSuiteTracks};
constexpr double kSuiteGoalNs = 1e9;
// A command on a larger disc against one on the 254-track disc, and a disc
// file's load per track likewise: a cost that grows with the disc shows as 4
// and 16 times, the noise of a shared machine stays well within this.
// Each is judged by its fastest run: on a shared machine other work only
// adds to a run's time.
constexpr double kScaleGoal = 1.5;
// A disc file's load against one parse of its text by the JSON library: the
// load reads the text once, checking its shape and building the document in
// the same pass, and then reads and checks the values from the document
// (about half a parse more). A second pass over the text showed as 2.1 times.
constexpr double kOneParseGoal = 1.75;

// One step of the suite at track `t` (from 1) of `tracks`: what a host's
// tests do to a recorder, reads mostly, and every few steps an edit that the
// next steps undo, so that the disc keeps its size. False when an export fails.
bool SuiteStep(DeviceHandle h, uint64_t step, uint32_t t, uint32_t tracks) {
  MusicInfo music{};
  char text[DERVO_TITLE_BUFFER_SIZE];
  if (DervoGetMusicAttribution(h, t, &music) != 1 || DervoGetMusicTitle(h, t, text, 1) != 1 ||
      DervoGetMusicTitle(h, t, text, 0) != 1) {
    return false;
  }
  if (step % 8 == 0 && DervoMoveAudioTrack(h, t, t % tracks + 1) != 1) return false;
  if (step % 16 == 0 && DervoChangeMusicTitle(h, t, step % 32 == 0 ? "Take One" : "Take Two", 1, 0) != 1) return false;
  if (step % 32 == 0) {
    DeviceInfo info{};
    if (DervoGetDeviceInfo(h, &info) != 1) return false;
    if (DervoDivideAudioTrack(h, t, 5000, 1) != 0 || DervoCombineAudioTrack(h, t, t + 1, 1) != 0) return false;
  }
  if (step % 64 == 0) {
    uint32_t newTrack = 0;
    if (DervoRecordNewTrack(h, 0, &newTrack, 1) != 0 || DervoStopRecord(h) != 0 || DervoDeleteFile(h, newTrack) != 0)
      return false;
  }
  return true;
}

std::string SuiteName(size_t tracks) { return "sim/host_suite/" + std::to_string(tracks); }

// Runs the suite until it has sent 10,000 commands; the time is per suite,
// CPU time, as the recorder takes none for a transfer.
void HostSuite(benchmark::State& state, size_t tracks) {
  TimedRecorder::Prepare(LongDisc(0, tracks), Timing{});
  DeviceHandle h = 0;
  if (DervoOpen(kTimedRecorderName, &h) != 1) {
    state.SkipWithError("the simulated recorder does not open");
    return;
  }
  TimedRecorder* recorder = TimedRecorder::Opened();
  const auto count = static_cast<uint32_t>(tracks);
  uint64_t step = 0;
  uint64_t commands = 0;
  bool ok = true;
  for (auto _ : state) {
    const uint64_t start = recorder->Counts().commands;
    while (ok && recorder->Counts().commands - start < kSuiteCommands) {
      ok = SuiteStep(h, step, static_cast<uint32_t>(step % count) + 1, count);
      ++step;
    }
    commands += recorder->Counts().commands - start;
    if (!ok) break;
  }
  DervoClose(h);
  if (!ok) {
    state.SkipWithError("an export failed during the suite");
    return;
  }
  state.counters["commands"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
}

// The disc file's text of a disc, read back as a recorder opening it does.
void DiscFileLoad(benchmark::State& state, size_t tracks) {
  const std::string text = sim::DiscToJson(LongDisc(0, tracks));
  for (auto _ : state) benchmark::DoNotOptimize(sim::DiscFromJson(text, "bench.json"));
  state.counters["tracks"] = static_cast<double>(tracks);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The same text parsed once into a document by the JSON library alone, with
// nothing checked: what one pass over the text costs.
void DiscFileParse(benchmark::State& state, size_t tracks) {
  const std::string text = sim::DiscToJson(LongDisc(0, tracks));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
  state.counters["tracks"] = static_cast<double>(tracks);
}

// The text a save writes.
void DiscFileSave(benchmark::State& state, size_t tracks) {
  const sim::RecorderState disc = LongDisc(0, tracks);
  for (auto _ : state) benchmark::DoNotOptimize(sim::DiscToJson(disc));
  state.counters["tracks"] = static_cast<double>(tracks);
}

std::string LoadName(size_t tracks) { return "sim/disc_file_load/" + std::to_string(tracks); }
std::string ParseName(size_t tracks) { return "sim/disc_file_parse/" + std::to_string(tracks); }

void AddGoals() {
  AddGoal([](const Results& results) -> std::optional<Verdict> {
    const Measured* m = Find(results, SuiteName(kSuiteTracks));
    if (m == nullptr) return std::nullopt;
    const double perSuite = m->cpuNs * static_cast<double>(kSuiteCommands) / m->Counter("commands");
    return Verdict{"host suite of 10,000 commands, 254 tracks", Format("%.1f ms", perSuite / 1e6),
                   Format("under %.0f ms", kSuiteGoalNs / 1e6), perSuite < kSuiteGoalNs};
  });
  for (size_t tracks : kDiscSizes) {
    AddGoal([tracks](const Results& results) -> std::optional<Verdict> {
      const Measured* load = Find(results, LoadName(tracks));
      const Measured* parse = Find(results, ParseName(tracks));
      if (load == nullptr || parse == nullptr) return std::nullopt;
      const double ratio = load->cpuNs / parse->cpuNs;
      return Verdict{Format("disc file load, %zu tracks, against one JSON parse of it", tracks),
                     Format("%.2f ms against %.2f ms: x%.2f", load->cpuNs / 1e6, parse->cpuNs / 1e6, ratio),
                     Format("at most x%.2f", kOneParseGoal), ratio <= kOneParseGoal};
    });
    if (tracks == kSuiteTracks) continue;
    AddGoal([tracks](const Results& results) -> std::optional<Verdict> {
      const Measured* small = Find(results, SuiteName(kSuiteTracks));
      const Measured* large = Find(results, SuiteName(tracks));
      if (small == nullptr || large == nullptr) return std::nullopt;
      const double smallPerCommand = small->cpuNs / small->Counter("commands");
      const double largePerCommand = large->cpuNs / large->Counter("commands");
      const double ratio = largePerCommand / smallPerCommand;
      return Verdict{Format("a command on %zu tracks, against 254", tracks),
                     Format("%.2f us against %.2f us: x%.2f", largePerCommand / 1e3, smallPerCommand / 1e3, ratio),
                     Format("at most x%.2f", kScaleGoal), ratio <= kScaleGoal};
    });
    AddGoal([tracks](const Results& results) -> std::optional<Verdict> {
      const Measured* small = Find(results, LoadName(kSuiteTracks));
      const Measured* large = Find(results, LoadName(tracks));
      if (small == nullptr || large == nullptr) return std::nullopt;
      const double smallPerTrack = small->cpuNs / static_cast<double>(kSuiteTracks);
      const double largePerTrack = large->cpuNs / static_cast<double>(tracks);
      const double ratio = largePerTrack / smallPerTrack;
      return Verdict{Format("disc file load per track, %zu tracks against 254", tracks),
                     Format("%.2f us against %.2f us: x%.2f", largePerTrack / 1e3, smallPerTrack / 1e3, ratio),
                     Format("at most x%.2f", kScaleGoal), ratio <= kScaleGoal};
    });
  }
}

const bool kRegistered = [] {
  for (size_t tracks : kDiscSizes) {
    benchmark::RegisterBenchmark(SuiteName(tracks).c_str(),
                                 [tracks](benchmark::State& state) { HostSuite(state, tracks); })
        ->Unit(benchmark::kMillisecond)
        ->Apply(ReportFastest);
  }
  for (size_t tracks : kDiscSizes) {
    benchmark::RegisterBenchmark(LoadName(tracks).c_str(),
                                 [tracks](benchmark::State& state) { DiscFileLoad(state, tracks); })
        ->Unit(benchmark::kMillisecond)
        ->Apply(ReportFastest);
    benchmark::RegisterBenchmark(ParseName(tracks).c_str(),
                                 [tracks](benchmark::State& state) { DiscFileParse(state, tracks); })
        ->Unit(benchmark::kMillisecond)
        ->Apply(ReportFastest);
    benchmark::RegisterBenchmark(("sim/disc_file_save/" + std::to_string(tracks)).c_str(),
                                 [tracks](benchmark::State& state) { DiscFileSave(state, tracks); })
        ->Unit(benchmark::kMillisecond);
  }
  AddGoals();
  return true;
}();

}  // namespace
}  // namespace dervo::bench
