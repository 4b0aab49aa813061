// SPDX-License-Identifier: MIT
// The title import's readers by the size of what they read: a spreadsheet
// with many blank lines before its header row, and one whose header names
// many columns. A reader in one pass costs the same per line or column at
// every size; one that goes back over what it read shows as 4 and 16 times.
#include <benchmark/benchmark.h>

#include <string>

#include "app/title_import/source.h"
#include "goals.h"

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
  return true;
}();

}  // namespace
}  // namespace dervo::bench
