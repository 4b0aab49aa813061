// SPDX-License-Identifier: MIT
// The thread stress test: sixteen threads run a mixed load of exports through
// the shipped libraries for a bounded time, eight each on a simulated
// recorder of its own and eight sharing two recorders that answer with
// INTERIM answers or latency, while two more threads take and give back the
// busy gate with SetBusy and two use the Vcom channel, one of them on a
// recorder whose commands run at the same time. Every call must return what
// it returns alone, leave the last error it sets itself (each thread's codes
// differ, so one thread's code seen on another shows), and end within its
// bound; a watchdog fails the run if any thread stops moving.
//
// DERVO_STRESS_SECONDS sets the duration (3 s by default).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DervoAPI.h"
#include "simulator/demo_disc.h"
#include "simulator/disc_file.h"

namespace dervo::stress {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kExportThreads = 16;
constexpr int kOwnRecorders = 8;
// A call waits for ApiLock and at most the gate's 10 s; nothing may take longer.
constexpr auto kCallBound = std::chrono::seconds(12);
constexpr DeviceHandle kNoSuchHandle = 0x7FFFFFF0;
enum Kind { kExport, kGate, kVcom };

struct Op {
  const char* name;
  std::function<int64_t(DeviceHandle, int thread)> call;
  int64_t result;
  uint32_t lastError;
};

thread_local char tText[DERVO_TITLE_BUFFER_SIZE];
thread_local MusicInfo tInfo;
thread_local uint32_t tA, tB;
thread_local uint8_t tByte;

// Each with the result and last error it has alone, whatever runs beside it.
const std::vector<Op>& Ops() {
  static const std::vector<Op> ops = {
      {"DervoGetDiscCount", [](DeviceHandle h, int) -> int64_t { return DervoGetDiscCount(h); }, 1, DERVO_ERROR_NONE},
      {"DervoFileCount", [](DeviceHandle h, int) -> int64_t { return DervoFileCount(h); }, 12, DERVO_ERROR_NONE},
      {"DervoGetDiscName", [](DeviceHandle h, int) -> int64_t { return DervoGetDiscName(h, tText, 0); }, 1,
       DERVO_ERROR_NONE},
      {"DervoGetMusicTitle", [](DeviceHandle h, int) -> int64_t { return DervoGetMusicTitle(h, 4, tText, 1); }, 1,
       DERVO_ERROR_NONE},
      {"DervoGetMusicAttribution",
       [](DeviceHandle h, int) -> int64_t { return DervoGetMusicAttribution(h, 3, &tInfo); }, 1, DERVO_ERROR_NONE},
      {"DervoGetPlayCounter", [](DeviceHandle h, int) -> int64_t { return DervoGetPlayCounter(h, &tA, &tB); }, 1,
       DERVO_ERROR_NONE},
      {"DervoGetCharacterCode", [](DeviceHandle h, int) -> int64_t { return DervoGetCharacterCode(h, &tByte, 1); }, 1,
       DERVO_ERROR_NONE},
      {"DervoSearchAudioTrack", [](DeviceHandle h, int) -> int64_t { return DervoSearchAudioTrack(h, 2); }, 1,
       DERVO_ERROR_NONE},
      {"DervoStopPlay", [](DeviceHandle h, int) -> int64_t { return DervoStopPlay(h); }, 1, DERVO_ERROR_NONE},
      {"DervoGetAVDeviceInfo", [](DeviceHandle h, int) -> int64_t { return DervoGetAVDeviceInfo(h, tText, &tA, &tB); },
       1, DERVO_ERROR_NONE},
      {"DervoSetDiscName",
       [](DeviceHandle h, int thread) -> int64_t {
         const std::string title = "Stress " + std::to_string(thread);
         return DervoSetDiscName(h, title.c_str(), 1, 0);
       },
       1, DERVO_ERROR_NONE},
      {"DervoCalcFileSizeOnDervo",
       [](DeviceHandle, int) -> int64_t { return DervoCalcFileSizeOnDervo(16128, 0, "VX1", 0, 0); }, 16112,
       DERVO_ERROR_NONE},
      // Three with a code of their own.
      {"DervoDeleteFile of no such track", [](DeviceHandle h, int) -> int64_t { return DervoDeleteFile(h, 60000); }, -1,
       DERVO_ERROR_REJECTED},
      {"DervoOpen of no name", [](DeviceHandle, int) -> int64_t { return DervoOpen(nullptr, &tA); }, 0,
       DERVO_ERROR_NULL_ARGUMENT},
      {"DervoGetDiscCount of no such handle",
       [](DeviceHandle, int) -> int64_t { return DervoGetDiscCount(kNoSuchHandle); }, -1, DERVO_ERROR_USB_TRANSFER},
  };
  return ops;
}

struct Tally {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> gateHolds{0};
  std::atomic<uint64_t> vcomBytes{0};
  // The longest wait of each kind: an export call, SetBusy(1), a Vcom round.
  std::atomic<int64_t> longestUs[3] = {0, 0, 0};
  std::mutex failuresMutex;
  std::vector<std::string> failures;

  void Fail(std::string what) {
    std::lock_guard<std::mutex> lock(failuresMutex);
    if (failures.size() < 20) failures.push_back(std::move(what));
  }
  void Took(int kind, Clock::duration took) {
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    int64_t seen = longestUs[kind].load();
    while (us > seen && !longestUs[kind].compare_exchange_weak(seen, us)) {
    }
  }
};

class Stress : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DERVO_SIM");
    dir_ = fs::temp_directory_path() / ("dervo-stress-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (DeviceHandle h : handles_) EXPECT_EQ(DervoClose(h), 1u);
    fs::remove_all(dir_);
  }

  // A recorder of its own disc file, with these knobs.
  DeviceHandle OpenFile(const char* name, const sim::Knobs& knobs) {
    sim::RecorderState state = sim::DemoState();
    state.knobs = knobs;
    const fs::path path = dir_ / name;
    std::ofstream(path) << sim::DiscToJson(state);
    return OpenName("sim:" + path.string());
  }
  DeviceHandle OpenName(const std::string& name) {
    DeviceHandle h = 0;
    EXPECT_EQ(DervoOpen(name.c_str(), &h), 1u) << name;
    handles_.push_back(h);
    return h;
  }

  fs::path dir_;
  std::vector<DeviceHandle> handles_;
};

TEST_F(Stress, SixteenThreadsWithTheGateAndVcomBesideThem) {
  const char* setting = std::getenv("DERVO_STRESS_SECONDS");
  const auto duration = std::chrono::milliseconds(static_cast<int64_t>(1000 * (setting ? std::atof(setting) : 3.0)));

  // Eight recorders of their own (the demo disc in memory), two shared ones
  // from disc files: one answers every command with two INTERIM answers
  // first, the other announces nothing for one poll after each command.
  std::vector<DeviceHandle> recorder(kExportThreads);
  for (int t = 0; t < kOwnRecorders; ++t) recorder[t] = OpenName("sim:");
  sim::Knobs interim;
  interim.interimAnswers = 2;
  sim::Knobs latency;
  latency.latencyPolls = 1;
  const DeviceHandle sharedA = OpenFile("shared-a.json", interim);
  const DeviceHandle sharedB = OpenFile("shared-b.json", latency);
  for (int t = kOwnRecorders; t < kExportThreads; ++t) recorder[t] = t % 2 == 0 ? sharedA : sharedB;
  const DeviceHandle vcomOwn = OpenName("sim:");
  ASSERT_TRUE(HasFailure() == false);

  Tally tally;
  std::atomic<bool> stop{false};
  const auto start = Clock::now();
  std::vector<std::thread> threads;

  for (int t = 0; t < kExportThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::vector<Op>& ops = Ops();
      for (size_t i = static_cast<size_t>(t); !stop; i += 7) {
        const Op& op = ops[i % ops.size()];
        const auto begun = Clock::now();
        const int64_t result = op.call(recorder[t], t);
        const uint32_t lastError = DervoGetLastError();
        const auto took = Clock::now() - begun;
        tally.Took(kExport, took);
        ++tally.calls;
        if (result != op.result || lastError != op.lastError) {
          char text[160];
          std::snprintf(text, sizeof text, "thread %d, %s: result %lld, last error 0x%08X (want %lld, 0x%08X)", t,
                        op.name, static_cast<long long>(result), lastError, static_cast<long long>(op.result),
                        op.lastError);
          tally.Fail(text);
        }
        if (took > kCallBound)
          tally.Fail(std::string("thread ") + std::to_string(t) + ", " + op.name + " took too long");
      }
    });
  }
  // Two hosts holding the gate a moment at a time: the commands wait, then go.
  for (int g = 0; g < 2; ++g) {
    threads.emplace_back([&] {
      while (!stop) {
        const auto begun = Clock::now();
        if (SetBusy(1) != 1) tally.Fail("SetBusy(1) did not take the gate within its 10 s");
        tally.Took(kGate, Clock::now() - begun);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        SetBusy(0);
        ++tally.gateHolds;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  // Vcom beside it all: what goes out comes back, byte for byte, on a recorder
  // of its own and on one whose commands run meanwhile.
  for (const DeviceHandle h : {vcomOwn, recorder[0]}) {
    threads.emplace_back([&, h] {
      uint8_t out[64], in[64];
      for (uint32_t round = 0; !stop; ++round) {
        const uint32_t n = 1 + round % 64;
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(round * 31 + i);
        uint32_t received = 0;
        const auto begun = Clock::now();
        const bool ok = DervoUsbVcomSend(h, out, n) == 1 && DervoUsbVcomRecv(h, in, n, &received) == 1 &&
                        received == n && std::memcmp(in, out, n) == 0;
        if (!ok) tally.Fail("Vcom did not echo what it was sent");
        tally.Took(kVcom, Clock::now() - begun);
        // The last error of Vcom is this thread's own; reading it passes through ApiLock, so not every round.
        if (round % 64 == 0 && DervoGetLastError() != DERVO_ERROR_NONE) tally.Fail("Vcom left a last error");
        tally.vcomBytes += n;
      }
    });
  }

  // The watchdog: the run ends after `duration`, and every thread must be
  // back within the bound of a call after that.
  std::this_thread::sleep_for(duration);
  stop = true;
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  std::thread joiner([&] {
    for (std::thread& thread : threads) thread.join();
    std::lock_guard<std::mutex> lock(doneMutex);
    done = true;
    doneChanged.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(doneMutex);
    if (!doneChanged.wait_for(lock, kCallBound + std::chrono::seconds(5), [&] { return done; })) {
      std::fprintf(stderr, "a thread did not come back: a deadlock, or a call past its bound\n");
      std::abort();
    }
  }
  joiner.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  for (const std::string& failure : tally.failures) ADD_FAILURE() << failure;
  EXPECT_GT(tally.calls.load(), 0u);
  std::printf(
      "stress: %d export threads + 2 gate holders + 2 Vcom threads, %.1f s: %llu export calls, %llu gate "
      "holds, %llu Vcom bytes echoed; longest export call %.1f ms, SetBusy(1) %.1f ms, Vcom round %.1f ms\n",
      kExportThreads, seconds, static_cast<unsigned long long>(tally.calls.load()),
      static_cast<unsigned long long>(tally.gateHolds.load()), static_cast<unsigned long long>(tally.vcomBytes.load()),
      tally.longestUs[kExport].load() / 1000.0, tally.longestUs[kGate].load() / 1000.0,
      tally.longestUs[kVcom].load() / 1000.0);
}

}  // namespace
}  // namespace dervo::stress
