// SPDX-License-Identifier: MIT
// The page of `dervo serve` on a 254-track disc, through the HTTP server, the
// shipped library and transport, from the simulated recorder of a disc file:
// a small answer on a kept-alive connection, the page ready after a load (its files and the three documents it asks
// for, the disc read anew because it changed), and a rename's round trip (the
// change, and the disc the page reads again after it). The simulated
// recorder answers at once, so these are the costs of the server, the library
// and the disc file's saves; a real recorder adds USB's time, which the
// whole-disc read (dervo_bench_disc) measures for the same disc.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "goals.h"
#include "long_disc.h"
#include "served_disc.h"
#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/routes.h"
#include "web/session.h"

namespace dervo::bench {
namespace {

// The server's own share of what a person waits for, on a recorder that
// answers at once (USB's time comes on top, the same for the tool): the page
// ready and a rename shown well within what a person notices, and a small
// answer on a kept-alive connection in a few round trips of the loopback.
constexpr double kPageReadyGoalMs = 150;
constexpr double kRenameGoalMs = 20;
constexpr double kSmallAnswerGoalMs = 2;
constexpr int kSmallAnswers = 200;  // a run's sample, for its median

// The server on the disc file's recorder, and a client that asks as the page does.
class Rig {
 public:
  Rig() : session_(disc_.Device(), false, events_), server_(web::ServerOptions{}, web::Routes(session_), events_) {
    server_.Bind();
    const std::string url = server_.Url();
    thread_ = std::thread([this] { server_.Run(); });
    session_.StartStatusPoll(std::chrono::milliseconds(300));  // as dervo serve polls
    client_ = PageClient(server_.Port(), url.substr(url.find("token=") + 6));
    // The server's start is not measured: its list of recorders is made.
    client_->Get("/api/devices");
  }
  ~Rig() {
    client_.reset();
    server_.Stop();
    thread_.join();
    session_.Close();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  bool Get(const char* path) {
    const auto answer = client_->Get(path);
    return answer && answer->status == 200 && !answer->body.empty();
  }
  bool Post(const char* path, const std::string& body) {
    const auto answer = client_->Post(path, body, "application/json");
    return answer && answer->status == 200;
  }
  // A title that differs from the last, so that every rename changes the disc.
  bool Rename() {
    title_ = title_ == "Evening Light" ? "Morning Light" : "Evening Light";
    return Post("/api/rename", R"({"track": 127, "title": ")" + title_ + "\"}");
  }

 private:
  DiscFileOnDisk disc_{kLongDiscTracks};
  web::EventHub events_{16};
  web::Session session_;
  web::HttpServer server_;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
  std::string title_;
};

void PageReady(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    state.PauseTiming();
    const bool changed = rig.Rename();  // the disc changed since the page's last load
    state.ResumeTiming();
    if (!changed || !rig.Get("/") || !rig.Get("/assets/page.css") || !rig.Get("/assets/page.js") ||
        !rig.Get("/api/disc") || !rig.Get("/api/devices") || !rig.Get("/api/status")) {
      state.SkipWithError("a request of the page failed");
      return;
    }
  }
}

// Small answers one after another on one kept-alive connection: the
// position the page asks for, which runs on the recorder. Each is timed, and
// the run gives their median.
void SmallAnswer(benchmark::State& state) {
  Rig rig;
  std::vector<double> ms;
  ms.reserve(kSmallAnswers);
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < kSmallAnswers; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!rig.Get("/api/status")) {
        state.SkipWithError("the status was not answered");
        return;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::nth_element(ms.begin(), ms.begin() + kSmallAnswers / 2, ms.end());
  state.counters["median_ms"] = ms[kSmallAnswers / 2];
}

// A rename, and with `readAgain` the disc the page reads after it.
void RenameRoundTrip(benchmark::State& state, bool readAgain) {
  Rig rig;
  for (auto _ : state) {
    if (!rig.Rename() || (readAgain && !rig.Get("/api/disc"))) {
      state.SkipWithError("the rename or the read after it failed");
      return;
    }
  }
}

Goal Within(const char* name, const char* figure, double goalMs) {
  return [=](const Results& results) -> std::optional<Verdict> {
    const Measured* m = Find(results, name);
    if (m == nullptr) return std::nullopt;
    return Verdict{figure, Format("%.1f ms", m->realNs / 1e6), Format("under %.0f ms", goalMs),
                   m->realNs / 1e6 < goalMs};
  };
}

const bool kRegistered = [] {
  for (auto* registered :
       {benchmark::RegisterBenchmark("serve/page_ready_254", &PageReady),
        benchmark::RegisterBenchmark("serve/rename_round_trip_254",
                                     [](benchmark::State& s) { RenameRoundTrip(s, true); }),
        benchmark::RegisterBenchmark("serve/rename_254", [](benchmark::State& s) { RenameRoundTrip(s, false); })}) {
    registered->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(ReportFastest);
  }
  benchmark::RegisterBenchmark("serve/small_answer_kept_alive", &SmallAnswer)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  AddGoal(Within("serve/page_ready_254", "page ready after a load, 254 tracks", kPageReadyGoalMs));
  AddGoal(Within("serve/rename_round_trip_254", "rename and the disc read again, 254 tracks", kRenameGoalMs));
  AddGoal([](const Results& results) -> std::optional<Verdict> {
    const Measured* m = Find(results, "serve/small_answer_kept_alive");
    if (m == nullptr) return std::nullopt;
    const double median = m->Counter("median_ms");
    return Verdict{"small answer on a kept-alive connection, median of " + std::to_string(kSmallAnswers),
                   Format("%.2f ms", median), Format("under %.0f ms", kSmallAnswerGoalMs), median < kSmallAnswerGoalMs};
  });
  return true;
}();

}  // namespace
}  // namespace dervo::bench
