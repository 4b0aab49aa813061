// SPDX-License-Identifier: MIT
// The title import's readers by the size of what they read: a spreadsheet
// with many blank lines before its header row, and one whose header names
// many columns. A reader in one pass costs the same per line or column at
// every size; one that goes back over what it read shows as 4 and 16 times.
// And the whole import, every title of a disc changed, against the simulated
// recorder of a disc file by the size of the disc: what the simulator and
// its disc file's saves cost must grow as the disc does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/recorder.h"
#include "app/title_import/apply.h"
#include "app/title_import/plan.h"
#include "app/title_import/source.h"
#include "goals.h"
#include "long_disc.h"
#include "simulator/disc_format.h"

namespace dervo::bench {
namespace {

namespace ti = app::title_import;

// A size and four and sixteen times it; the largest stays under the 4 MiB a
// source may be.
constexpr size_t kScales[] = {1, 4, 16};
// Per unit, a larger input against the smallest; each judged by its fastest
// run, as other work on a shared machine only adds time.
constexpr double kScaleGoal = 1.5;

struct Shape {
  const char* name;
  const char* unit;
  size_t base;  // units in the smallest input
  std::string (*text)(size_t units);
};

std::string BlankLines(size_t lines) { return std::string(lines, '\n') + "track,title\n1,A\n"; }

// The title first, and a row that gives only it: the header's cost alone.
std::string Columns(size_t columns) {
  std::string header = "title";
  for (size_t i = 0; i < columns; ++i) header += ",c" + std::to_string(i);
  return header + "\nA\n";
}

const Shape kShapes[] = {
    {"blank_lines", "line", 20000, BlankLines},
    {"header_columns", "column", 6250, Columns},
};

std::string Name(const Shape& shape, size_t units) {
  return std::string("import/csv_") + shape.name + "/" + std::to_string(units);
}

void ReadCsv(benchmark::State& state, const Shape& shape, size_t units) {
  const std::string text = shape.text(units);
  for (auto _ : state) {
    const ti::TitleSource source = ti::ParseSource(text, ti::SourceFormat::kCsv);
    if (source.tracks.size() != 1 || !source.problems.empty()) {
      state.SkipWithError("the spreadsheet is not read as one track");
      return;
    }
    benchmark::DoNotOptimize(source);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// ---- every title imported ----------------------------------------------------

constexpr size_t kImportTracks[] = {kLongDiscTracks, 4 * kLongDiscTracks, 16 * kLongDiscTracks};
// CPU of the whole import on four times the disc, against the 254-track one:
// linear is 4.
constexpr double kImportScaleGoal = 5;
constexpr double kImportLargestGoalS = 20;

// A folder of its own for the disc file, removed afterwards.
class DiscFolder {
 public:
  DiscFolder() {
    char folder[] = "/tmp/dervo-bench-import-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("no temporary folder");
    folder_ = folder;
  }
  ~DiscFolder() {
    unlink(Path().c_str());
    rmdir(folder_.c_str());
  }
  DiscFolder(const DiscFolder&) = delete;
  DiscFolder& operator=(const DiscFolder&) = delete;
  std::string Path() const { return folder_ + "/disc.json"; }

 private:
  std::string folder_;
};

// A new half-width title for every track, as `titles import` reads it.
std::string NewTitles(size_t tracks) {
  std::string csv = "track,title\n";
  for (size_t t = 1; t <= tracks; ++t) csv += std::to_string(t) + ",Imported title number " + std::to_string(t) + "\n";
  return csv;
}

std::string ImportName(size_t tracks) { return "import/every_title/" + std::to_string(tracks); }

// From the recorder's open to its close, as `dervo titles import` runs it:
// the disc's titles read, the plan made, every title written and read back,
// and the disc file saved. The disc file is written anew, untimed, before
// each run. CPU time of the whole process: the simulator saves on a thread
// of its own.
void ImportEveryTitle(benchmark::State& state, size_t tracks) {
  DiscFolder folder;
  const std::string disc = sim::DiscToJson(LongDisc(0, tracks));
  const ti::TitleSource source = ti::ParseSource(NewTitles(tracks), ti::SourceFormat::kCsv);
  const std::atomic<bool> stop{false};
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(folder.Path(), std::ios::trunc) << disc;
    state.ResumeTiming();
    app::Recorder recorder("sim:" + folder.Path(), false);
    const ti::Plan plan = ti::MakePlan(source, ti::ReadAllTitles(recorder), ti::PlanOptions{});
    const ti::ApplyReport report = ti::ApplyPlan(recorder, plan, nullptr, stop);
    recorder.Close();
    if (report.written.size() != tracks || report.failure) {
      state.SkipWithError("the import did not write every title");
      return;
    }
  }
  state.counters["tracks"] = static_cast<double>(tracks);
}

void AddImportGoals() {
  AddGoal([](const Results& results) -> std::optional<Verdict> {
    const size_t tracks = 4 * kLongDiscTracks;
    const Measured* small = Find(results, ImportName(kLongDiscTracks));
    const Measured* large = Find(results, ImportName(tracks));
    if (small == nullptr || large == nullptr) return std::nullopt;
    const double ratio = large->cpuNs / small->cpuNs;
    return Verdict{Format("every title imported, CPU, %zu tracks against %d", tracks, kLongDiscTracks),
                   Format("%.0f ms against %.0f ms: x%.2f", large->cpuNs / 1e6, small->cpuNs / 1e6, ratio),
                   Format("at most x%.1f", kImportScaleGoal), ratio <= kImportScaleGoal};
  });
  AddGoal([](const Results& results) -> std::optional<Verdict> {
    const size_t tracks = 16 * kLongDiscTracks;
    const Measured* m = Find(results, ImportName(tracks));
    if (m == nullptr) return std::nullopt;
    return Verdict{Format("every title imported, %zu tracks", tracks),
                   Format("%.2f s (CPU %.2f s)", m->realNs / 1e9, m->cpuNs / 1e9),
                   Format("under %.0f s", kImportLargestGoalS), m->realNs < kImportLargestGoalS * 1e9};
  });
}

// ---- the readers ---------------------------------------------------------------

void AddGoals() {
  for (const Shape& shape : kShapes) {
    for (const size_t scale : kScales) {
      if (scale == 1) continue;
      AddGoal([&shape, scale](const Results& results) -> std::optional<Verdict> {
        const Measured* small = Find(results, Name(shape, shape.base));
        const Measured* large = Find(results, Name(shape, shape.base * scale));
        if (small == nullptr || large == nullptr) return std::nullopt;
        const double smallPerUnit = small->cpuNs / static_cast<double>(shape.base);
        const double largePerUnit = large->cpuNs / static_cast<double>(shape.base * scale);
        const double ratio = largePerUnit / smallPerUnit;
        return Verdict{Format("CSV read per %s, %zu against %zu", shape.unit, shape.base * scale, shape.base),
                       Format("%.1f ns against %.1f ns: x%.2f", largePerUnit, smallPerUnit, ratio),
                       Format("at most x%.2f", kScaleGoal), ratio <= kScaleGoal};
      });
    }
  }
}

const bool kRegistered = [] {
  for (const Shape& shape : kShapes) {
    for (const size_t scale : kScales) {
      const size_t units = shape.base * scale;
      benchmark::RegisterBenchmark(Name(shape, units).c_str(),
                                   [&shape, units](benchmark::State& state) { ReadCsv(state, shape, units); })
          ->Unit(benchmark::kMillisecond)
          ->Apply(ReportFastest);
    }
  }
  AddGoals();
  for (const size_t tracks : kImportTracks) {
    benchmark::RegisterBenchmark(ImportName(tracks).c_str(),
                                 [tracks](benchmark::State& state) { ImportEveryTitle(state, tracks); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Iterations(1)
        ->Apply(ReportFastest);
  }
  AddImportGoals();
  return true;
}();

}  // namespace
}  // namespace dervo::bench
