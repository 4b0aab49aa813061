// SPDX-License-Identifier: MIT
#include "instructions.h"

#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace dervo::bench {
namespace {

struct Counted {
  std::string name;
  std::function<void()> prepare;
  std::function<void()> call;
};

std::vector<Counted>& AllCounted() {
  static std::vector<Counted> counted;
  return counted;
}

// A name as the shell sees one word.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void AddInstructionCount(const std::string& name, std::function<void()> prepare, std::function<void()> call) {
  AllCounted().push_back({name, std::move(prepare), std::move(call)});
}

int RunInstructionCounts() {
  if (!RUNNING_ON_VALGRIND) {
    std::fprintf(stderr, "%s is for a run under callgrind\n", kCountInstructionsFlag);
    return 1;
  }
  for (const Counted& c : AllCounted()) {
    c.prepare();
    c.call();  // first-call costs (lazy binding, first allocations) stay out
    c.prepare();
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < kInstructionRounds; ++i) c.call();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(c.name.c_str());
  }
  return 0;
}

std::string CountInstructions(Results& results) {
  if (AllCounted().empty()) return "";
  std::error_code failed;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", failed).string();
  if (failed) return "this binary's path is unknown";
  if (std::system("valgrind --version >/dev/null 2>&1") != 0) return "valgrind is not installed";
  char folderTemplate[] = "/tmp/dervo-callgrind-XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return "no folder for callgrind's output";
  const std::filesystem::path folder = folderTemplate;
  const std::string out = (folder / "out").string();
  const std::string command = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + Quoted(out) +
                              " " + Quoted(self) + " " + kCountInstructionsFlag + " >" +
                              Quoted((folder / "log").string()) + " 2>&1";
  std::string error;
  if (std::system(command.c_str()) != 0) error = "the run under callgrind failed (" + (folder / "log").string() + ")";
  // Each dump is a file out.N: its trigger names the call, its totals count
  // the instructions of all its rounds.
  size_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path());
    std::string line, name;
    double total = -1;
    const std::string trigger = "desc: Trigger: Client Request: ";
    while (std::getline(file, line)) {
      if (line.rfind(trigger, 0) == 0) name = line.substr(trigger.size());
      if (line.rfind("totals: ", 0) == 0) total = std::strtod(line.c_str() + 8, nullptr);
    }
    if (name.empty() || total < 0) continue;
    results["instructions/" + name].counters["instructions"] = total / kInstructionRounds;
    ++found;
  }
  if (error.empty() && found != AllCounted().size()) error = "callgrind gave fewer counts than were asked for";
  if (error.empty()) std::filesystem::remove_all(folder);
  return error;
}

}  // namespace dervo::bench
