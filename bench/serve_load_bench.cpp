// SPDX-License-Identifier: MIT
// `dervo serve` under load: the tool itself, in a process of its own, on a
// long disc file; 50 pages reading (the disc, the position, and now and then
// the whole page again) and one writing (a rename and the disc read after
// it), each on a kept-alive connection of its own, all starting at once. The
// figures: answers a second, their latency's percentiles, the errors, and the
// server's memory when the load starts and when it ends.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "goals.h"
#include "long_disc.h"
#include "served_disc.h"

extern char** environ;

namespace dervo::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReaders = 50;
// The server's memory at its highest against the disc document it serves,
// with a disc of 4,064 tracks: what it keeps grows with the disc, not with
// the pages that read it.
constexpr double kMemoryGoalTimesDocument = 50;

// `dervo --sim=FILE serve` on a free port, stopped with Ctrl-C's signal.
class ServeProcess {
 public:
  explicit ServeProcess(const std::string& discFile) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe for dervo serve's output");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string tool = DERVO_TOOL, sim = "--sim=" + discFile, serve = "serve", portFlag = "--port", any = "0";
    char* argv[] = {tool.data(), sim.data(), serve.data(), portFlag.data(), any.data(), nullptr};
    const int spawned = posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + tool);
    }
    // "Serving DEVICE at\n  http://127.0.0.1:PORT/?token=TOKEN\n"
    std::string printed;
    char buffer[512];
    ssize_t n = 0;
    while (printed.find("Ctrl-C") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0) {
      printed.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    const size_t colon = printed.find("127.0.0.1:");
    const size_t token = printed.find("token=");
    if (colon == std::string::npos || token == std::string::npos) {
      Stop();
      throw std::runtime_error("dervo serve printed no address: " + printed);
    }
    port_ = static_cast<uint16_t>(std::stoi(printed.substr(colon + 10)));
    token_ = printed.substr(token + 6, 64);
  }
  ~ServeProcess() { Stop(); }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // A figure of /proc/PID/status in MB: "VmRSS" (now) or "VmHWM" (the highest).
  double MemoryMb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return 0;
  }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string token_;
};

// What a request asks for, for its own percentiles.
enum Kind { kDisc, kStatus, kPageFiles, kRename, kKinds };
constexpr const char* kKindNames[kKinds] = {"disc", "status", "files", "rename"};

// What one page saw: the time of every answer by its kind, and the answers that failed.
struct PageLog {
  std::vector<float> ms[kKinds];
  size_t errors = 0;
  std::string firstError;
  double connectMs = 0;  // the first answer, connection and all
};

// Asks `path` and times it; an error is a request with no answer or another status than 200.
bool Ask(httplib::Client& client, PageLog& log, Kind kind, const char* method, const std::string& path,
         const std::string& body = "") {
  const auto start = Clock::now();
  const auto answer = std::string(method) == "GET" ? client.Get(path) : client.Post(path, body, "application/json");
  log.ms[kind].push_back(std::chrono::duration<float, std::milli>(Clock::now() - start).count());
  if (answer && answer->status == 200) return true;
  if (log.errors++ == 0) {
    log.firstError = std::string(method) + " " + path + ": " +
                     (answer ? "status " + std::to_string(answer->status) : httplib::to_string(answer.error()));
  }
  return false;
}

void Load(benchmark::State& state, size_t tracks, std::chrono::seconds length) {
  for (auto _ : state) {
    DiscFileOnDisk disc(tracks);
    ServeProcess server(disc.Path());
    {
      const auto first = PageClient(server.port(), server.token());
      PageLog log;
      if (!Ask(*first, log, kDisc, "GET", "/api/disc")) {
        state.SkipWithError(("the disc was not served: " + log.firstError).c_str());
        return;
      }
      state.counters["document_MB"] = static_cast<double>(first->Get("/api/disc")->body.size()) / (1 << 20);
    }
    const double startMb = server.MemoryMb("VmRSS");

    std::vector<PageLog> logs(kReaders + 1);
    std::latch ready(kReaders + 2);
    std::atomic<bool> done = false;
    const auto page = [&](PageLog& log, bool writer) {
      const auto client = PageClient(server.port(), server.token());
      ready.arrive_and_wait();
      const auto start = Clock::now();
      for (int round = 0; !done; ++round) {
        if (writer) {
          const char* title = round % 2 ? "Evening Light" : "Morning Light";
          Ask(*client, log, kRename, "POST", "/api/rename",
              std::string(R"({"track": 127, "title": ")") + title + "\"}");
          Ask(*client, log, kDisc, "GET", "/api/disc");
        } else {
          if (round % 20 == 0) {  // the page loaded again
            for (const char* path : {"/", "/assets/page.css", "/assets/page.js", "/api/devices"}) {
              Ask(*client, log, kPageFiles, "GET", path);
            }
          }
          Ask(*client, log, kDisc, "GET", "/api/disc");
          Ask(*client, log, kStatus, "GET", "/api/status");
        }
        if (round == 0) log.connectMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
    };
    std::vector<std::thread> pages;
    for (int i = 0; i <= kReaders; ++i) pages.emplace_back(page, std::ref(logs[i]), i == kReaders);
    ready.arrive_and_wait();
    const auto start = Clock::now();
    std::this_thread::sleep_until(start + length);
    done = true;
    for (std::thread& thread : pages) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<float> all, byKind[kKinds];
    size_t errors = 0;
    double slowestFirst = 0;
    std::string firstError;
    for (const PageLog& log : logs) {
      for (int kind = 0; kind < kKinds; ++kind) {
        all.insert(all.end(), log.ms[kind].begin(), log.ms[kind].end());
        byKind[kind].insert(byKind[kind].end(), log.ms[kind].begin(), log.ms[kind].end());
      }
      errors += log.errors;
      slowestFirst = std::max(slowestFirst, log.connectMs);
      if (firstError.empty()) firstError = log.firstError;
    }
    const auto at = [](const std::vector<float>& v, double share) {
      return v.empty() ? 0.0 : static_cast<double>(v[std::min(v.size() - 1, static_cast<size_t>(share * v.size()))]);
    };
    std::sort(all.begin(), all.end());
    state.counters["answers_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_ms"] = at(all, 0.50);
    state.counters["p90_ms"] = at(all, 0.90);
    state.counters["p99_ms"] = at(all, 0.99);
    state.counters["max_ms"] = all.empty() ? 0.0 : all.back();
    for (int kind = 0; kind < kKinds; ++kind) {
      std::sort(byKind[kind].begin(), byKind[kind].end());
      const std::string name = kKindNames[kind];
      state.counters[name + "_p50_ms"] = at(byKind[kind], 0.50);
      state.counters[name + "_p99_ms"] = at(byKind[kind], 0.99);
    }
    state.counters["first_round_max_ms"] = slowestFirst;
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["start_MB"] = startMb;
    state.counters["end_MB"] = server.MemoryMb("VmRSS");
    state.counters["peak_MB"] = server.MemoryMb("VmHWM");
    if (errors != 0) state.SetLabel(std::to_string(errors) + " errors, the first: " + firstError);
  }
}

// A page that connects while the listen queue is full waits for its SYN to be
// sent again, a second later: every page's first round stays under that.
constexpr double kFirstRoundGoalMs = 1000;

struct LoadRun {
  const char* name;
  const char* what;  // as the verdicts say it
  size_t tracks;
  std::chrono::seconds length;
};
const LoadRun kLoads[] = {
    {"serve/load_50_readers_1_writer_254", "load, 254 tracks, 60 s", kLongDiscTracks, std::chrono::seconds(60)},
    {"serve/load_50_readers_1_writer_4064", "load, 4,064 tracks, 20 s", 16 * kLongDiscTracks, std::chrono::seconds(20)},
};

// The verdicts of one load, each a row of the goals' table: its errors and
// its pages' first rounds judged, its memory at 4,064 tracks, its figures shown.
constexpr size_t kVerdictsPerLoad = 5;
std::vector<Verdict> LoadVerdicts(const LoadRun& load, const Measured& m) {
  const std::string what = load.what;
  const double errors = m.Counter("errors");
  std::vector<Verdict> verdicts = {
      {what + ": errors", Format("%.0f", errors), "none", errors == 0},
      {what + ": answers a second; all answers' p50 / p90 / p99 / max",
       Format("%.0f; %.2f / %.2f / %.1f / %.0f ms", m.Counter("answers_per_s"), m.Counter("p50_ms"),
              m.Counter("p90_ms"), m.Counter("p99_ms"), m.Counter("max_ms")),
       "(shown)", true},
      {what + ": the slowest page's first round, its connection included",
       Format("%.0f ms", m.Counter("first_round_max_ms")), Format("under %.0f ms", kFirstRoundGoalMs),
       m.Counter("first_round_max_ms") < kFirstRoundGoalMs},
  };
  std::string kinds, values;
  for (const char* kind : kKindNames) {
    kinds += std::string(kinds.empty() ? "" : ", ") + kind;
    values += Format("%s%.1f / %.1f", values.empty() ? "" : ", ", m.Counter(std::string(kind) + "_p50_ms"),
                     m.Counter(std::string(kind) + "_p99_ms"));
  }
  verdicts.push_back({what + ": p50 / p99 of " + kinds, values + " ms", "(shown)", true});
  const double document = m.Counter("document_MB");
  const double times = document > 0 ? m.Counter("peak_MB") / document : 0;
  verdicts.push_back({what + ": server memory at the start, the end, the highest (÷ the disc document)",
                      Format("%.1f, %.1f, %.1f MB (%.1f ÷ %.2f MB)", m.Counter("start_MB"), m.Counter("end_MB"),
                             m.Counter("peak_MB"), times, document),
                      load.tracks > kLongDiscTracks ? Format("highest under %.0f ÷", kMemoryGoalTimesDocument)
                                                    : std::string("(shown)"),
                      load.tracks == kLongDiscTracks || (document > 0 && times < kMemoryGoalTimesDocument)});
  return verdicts;
}

const bool kRegistered = [] {
  for (const LoadRun& load : kLoads) {
    benchmark::RegisterBenchmark(load.name, [&load](benchmark::State& s) { Load(s, load.tracks, load.length); })
        ->Iterations(1)
        ->Repetitions(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    for (size_t i = 0; i < kVerdictsPerLoad; ++i) {
      AddGoal([&load, i](const Results& results) -> std::optional<Verdict> {
        const Measured* m = Find(results, load.name);
        if (m == nullptr) return std::nullopt;
        return LoadVerdicts(load, *m)[i];
      });
    }
  }
  return true;
}();

}  // namespace
}  // namespace dervo::bench
