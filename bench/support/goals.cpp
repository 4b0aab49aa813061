// SPDX-License-Identifier: MIT
#include "goals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "instructions.h"

namespace dervo::bench {
namespace {

// A function-local static is built at the first call. The benchmark files add their goals from
// initialisers of namespace-scope constants, whose order across files is unspecified, so a plain
// global vector might not exist yet when the first goal arrives.
std::vector<Goal>& AllGoals() {
  static std::vector<Goal> goals;
  return goals;
}

// The console reporter, keeping every result for the goals. With
// repetitions, a benchmark's median stands for it, or its fastest run where
// it asked for that.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  // Sorts each run into one of three maps by what it stands for. The error test comes first, so
  // that a failed run's figures never reach the goals.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failed_.push_back(run.benchmark_name() + ": " + run.error_message);
      } else if (run.run_type == Run::RT_Iteration) {
        // The key is the name as registered, without the suffixes the library prints for settings
        // such as iterations or real time, so goals can look it up unchanged. A later repetition
        // overwrites an earlier one.
        iterations_[run.run_name.function_name] = Figures(run);
      } else if (run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = Figures(run);
      } else if (run.aggregate_name == kFastestStatistic) {
        fastest_[run.run_name.function_name] = Figures(run);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Later maps win: a single run is replaced by the median, and that by the fastest. A benchmark
  // with one repetition has no aggregates, so its plain run stays. Where the fastest wins, the
  // median is kept under the suffixed name.
  Results results() const {
    Results all = iterations_;
    for (const auto& [name, measured] : medians_) all[name] = measured;
    for (const auto& [name, measured] : fastest_) {
      all[name] = measured;
      if (const auto median = medians_.find(name); median != medians_.end()) all[name + kMedianSuffix] = median->second;
    }
    return all;
  }
  const std::vector<std::string>& failed() const { return failed_; }

 private:
  static Measured Figures(const Run& run) {
    Measured m;
    // Adjusted times are per iteration in the benchmark's own unit. For milliseconds the
    // multiplier is 1e3, so toNs is 1e6 and 2.5 ms becomes 2,500,000 ns.
    const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    m.cpuNs = run.GetAdjustedCPUTime() * toNs;
    m.realNs = run.GetAdjustedRealTime() * toNs;
    for (const auto& [key, counter] : run.counters) m.counters[key] = counter.value;
    return m;
  }

  Results iterations_;
  Results medians_;
  Results fastest_;
  std::vector<std::string> failed_;
};

}  // namespace

// The library applies the statistic separately to real time, CPU time and each counter, so the
// figures under this name are each a minimum and may come from different repetitions.
void ReportFastest(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics(kFastestStatistic,
                       [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// A missing counter reads as 0, the same as one that was 0, so a caller that divides by it has to
// check.
double Measured::Counter(const std::string& name) const {
  const auto it = counters.find(name);
  return it == counters.end() ? 0.0 : it->second;
}

void AddGoal(Goal goal) { AllGoals().push_back(std::move(goal)); }

// The pointer refers into the caller's results and lasts no longer than they do.
const Measured* Find(const Results& results, const std::string& name) {
  const auto it = results.find(name);
  return it == results.end() ? nullptr : &it->second;
}

// Text beyond 255 characters is cut off. Arguments must match the format as for printf.
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

int RunBenchmarks(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == kCountInstructionsFlag) return RunInstructionCounts();
  // A busy machine makes single runs stray: by default every benchmark runs
  // five times, interleaved with the others, and its median counts. Flags on
  // the command line come later and win.
  std::vector<char*> args = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=5";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char minTime[] = "--benchmark_min_time=0.1";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  args.insert(args.end(), {repetitions, interleaving, minTime, aggregates});
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // Initialize has removed the flags it knows and lowered the count; anything left ends the run
  // before a benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::vector<Verdict> verdicts;
  Results results = reporter.results();
  std::vector<std::string> failed = reporter.failed();
  const std::string notCounted = CountInstructions(results);
  if (!notCounted.empty()) failed.push_back("instruction counts: " + notCounted);
  // A goal without a verdict, as when a filter left its benchmark out, counts neither as met nor
  // as missed.
  for (const Goal& goal : AllGoals()) {
    if (auto verdict = goal(results)) verdicts.push_back(*verdict);
  }
  size_t figureWidth = 6, valueWidth = 4;
  for (const Verdict& v : verdicts) {
    figureWidth = std::max(figureWidth, v.figure.size());
    valueWidth = std::max(valueWidth, v.value.size());
  }
  int missed = 0;
  std::printf("\n%-*s  %-*s  %-8s  %s\n", static_cast<int>(figureWidth), "Figure", static_cast<int>(valueWidth),
              "This run", "Verdict", "Goal");
  for (const Verdict& v : verdicts) {
    std::printf("%-*s  %-*s  %-8s  %s\n", static_cast<int>(figureWidth), v.figure.c_str(), static_cast<int>(valueWidth),
                v.value.c_str(), v.met ? "met" : "MISSED", v.goal.c_str());
    if (!v.met) ++missed;
  }
  for (const std::string& failure : failed) std::printf("FAILED %s\n", failure.c_str());
  std::printf("%zu goals judged, %d missed, %zu benchmarks failed\n", verdicts.size(), missed, failed.size());
  return missed == 0 && failed.empty() ? 0 : 1;
}

}  // namespace dervo::bench

int main(int argc, char** argv) { return dervo::bench::RunBenchmarks(argc, argv); }
