/* SPDX-License-Identifier: MIT */
// The goals a benchmark binary's figures must meet. Each benchmark file adds
// its goals; after the run they are checked against the results and printed
// as a table under Google Benchmark's own output.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace dervo::bench {

// One benchmark's figures: times per iteration, in nanoseconds, and its
// counters (rates already per second).
struct Measured {
  double cpuNs = 0;
  double realNs = 0;
  std::map<std::string, double> counters;

  double Counter(const std::string& name) const;
};
using Results = std::map<std::string, Measured>;  // by the name a benchmark was registered under

struct Verdict {
  std::string figure;  // what is measured
  std::string value;   // the figure of this run
  std::string goal;    // what it must be
  bool met = false;
};

// A goal reads the results it needs and judges them; nullopt when one of them
// was not run (filtered out), so the goal is not judged.
using Goal = std::function<std::optional<Verdict>(const Results&)>;
void AddGoal(Goal goal);

// A benchmark whose runs the machine can only make slower (a wall-clock time
// of waits) is judged by its fastest run, not its median.
inline constexpr const char* kFastestStatistic = "fastest";
// Its median stays at hand under its name and this suffix.
inline constexpr const char* kMedianSuffix = ":median";
void ReportFastest(benchmark::internal::Benchmark* b);

// Finds a result; nullptr when that benchmark did not run.
const Measured* Find(const Results& results, const std::string& name);

// printf into a std::string, for the figures of a verdict.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The whole of main: runs the benchmarks the command line selects, prints the
// goals; 0 when every goal judged was met and no benchmark failed, else 1.
int RunBenchmarks(int argc, char** argv);

}  // namespace dervo::bench
