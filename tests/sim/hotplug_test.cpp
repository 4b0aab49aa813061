// SPDX-License-Identifier: MIT
// Recorders that come and go: the transport's wait for the next change of the
// recorder list against simulated recorders plugged and unplugged (which the
// transport only ever lists again, as it does without hotplug), a disc taken
// out and put in from outside, the log of changes as a caller reads it, and
// the open tried again just after an arrival.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "DervoUSB.h"
#include "sim_test_util.h"
#include "simulator/plug_and_tray.h"
#include "tests/support/recorder_changes.h"
#include "usb/registry.h"
#include "usb/sim/sim_control.h"
#include "usb/watcher.h"

namespace dervo::sim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dervo::test::Change;
using dervo::test::kNeverMs;
using dervo::test::WaitForChange;

// The names stand in the order the transport lists them, and the tests compare the whole vector,
// so order counts. An index whose name cannot be read is left out, which makes the result shorter
// than count; a count of zero or below gives an empty vector.
std::vector<std::string> Listed() {
  std::vector<std::string> names;
  const int32_t count = HaluUsbEnumerateDevices();
  for (int32_t i = 0; i < count; ++i) {
    char name[DERVO_DEVICE_NAME_MAX] = {};
    if (HaluUsbGetDeviceName(static_cast<uint32_t>(i), name) == 1) names.emplace_back(name);
  }
  return names;
}

// The buffer starts zeroed, so the text is empty if the call writes nothing. The tests stream it
// into their failure messages and search it for the reason of a refused open.
std::string OpenReason() {
  char why[1024] = {};
  HaluUsbGetOpenError(why, sizeof why);
  return why;
}

// The status record: whether a transfer still reaches the recorder.
bool Reaches(DeviceHandle handle) {
  uint8_t record[DERVO_STATUS_RECORD_SIZE];
  uint32_t received = 0;
  // Only the return value counts here: the record's content and the received length are not looked
  // at.
  return HaluUsbControlRecive(handle, DERVO_REQUEST_STATUS, record, sizeof record, &received) == 1;
}

// Gives each test two simulated recorders, a and b, named by files in a directory of its own. The
// process id in the directory's name keeps test processes that run at the same time apart.
class Hotplug : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null value removes the variable, so settings from the shell that started the tests cannot
    // change what the transport does.
    SetEnvironment("DERVO_USB_IDS", nullptr);
    SetEnvironment("DERVO_USB_TRACE", nullptr);
    dir = fs::temp_directory_path() / ("dervo-hotplug-" + std::to_string(ProcessId()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    a = (dir / "a.json").string();
    b = (dir / "b.json").string();
    // The order of the two entries is the order in which the first test expects them listed.
    SetEnvironment("DERVO_SIM", ("sim:" + a + ";sim:" + b).c_str());
  }
  void TearDown() override {
    SetEnvironment("DERVO_SIM", nullptr);
    fs::remove_all(dir);
  }
  // ASSERT_TRUE in a helper ends only the helper: after a failed plug the calling test still runs
  // on, with the failure and its reason recorded.
  void Plug(const std::string& file, bool plugged) {
    std::string why;
    ASSERT_TRUE(SetPlugged(file, plugged, why)) << why;
  }
  fs::path dir;
  std::string a, b;
};

TEST_F(Hotplug, TheWaitReportsEachUnplugAndPlugOfASimulatedRecorder) {
  uint32_t sequence = 0;
  EXPECT_EQ(WaitForChange(sequence, 0).kind, DERVO_USB_CHANGE_MISSED) << "the first call knows no list yet";
  // The later checks count from this number, as start + 1 and start + 2, so they hold whatever
  // number the log has reached.
  const uint32_t start = sequence;
  EXPECT_EQ(Listed(), (std::vector<std::string>{"sim:" + a, "sim:" + b}));
  EXPECT_EQ(WaitForChange(sequence, 0).kind, DERVO_USB_CHANGE_NONE);
  EXPECT_EQ(sequence, start);

  Plug(a, false);
  // Unlike the calls with 0 this one gives the change time to appear, since the transport learns
  // of it only when it lists again.
  Change change = WaitForChange(sequence);
  EXPECT_EQ(change.kind, DERVO_USB_CHANGE_LEFT);
  EXPECT_EQ(change.name, "sim:" + a);
  EXPECT_EQ(sequence, start + 1);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"sim:" + b}));

  Plug(a, true);
  change = WaitForChange(sequence);
  EXPECT_EQ(change.kind, DERVO_USB_CHANGE_ARRIVED);
  EXPECT_EQ(change.name, "sim:" + a);
  EXPECT_EQ(sequence, start + 2);

  // A caller that read nothing yet reads the same changes, in order.
  uint32_t late = start;
  EXPECT_EQ(WaitForChange(late, 0).kind, DERVO_USB_CHANGE_LEFT);
  EXPECT_EQ(WaitForChange(late, 0).kind, DERVO_USB_CHANGE_ARRIVED);
  // The two reads moved late from start to start + 2, the newest change, so nothing is left for
  // it.
  EXPECT_EQ(WaitForChange(late, 0).kind, DERVO_USB_CHANGE_NONE);

  EXPECT_EQ(HaluUsbWaitForChange(nullptr, 0, nullptr, 0), DERVO_USB_CHANGE_NONE);
  // MISSED also puts the caller's number back to the newest one, so a caller with a wrong number
  // can go on from there.
  uint32_t ahead = sequence + 100;
  EXPECT_EQ(WaitForChange(ahead, 0).kind, DERVO_USB_CHANGE_MISSED) << "a number the transport never gave";
  EXPECT_EQ(ahead, sequence);
}

TEST_F(Hotplug, AnUnpluggedRecorderFailsEveryTransferAndCannotBeOpenedUntilPluggedIn) {
  DeviceHandle handle = 0;
  ASSERT_EQ(HaluUsbOpen(("sim:" + a).c_str(), &handle), 1u) << OpenReason();
  EXPECT_TRUE(Reaches(handle));
  Plug(a, false);
  EXPECT_FALSE(Reaches(handle));
  // A second variable, because the old handle is still needed to show that it stays dead after the
  // recorder is back.
  DeviceHandle again = 0;
  EXPECT_EQ(HaluUsbOpen(("sim:" + a).c_str(), &again), 0u);
  EXPECT_NE(OpenReason().find("is unplugged"), std::string::npos) << OpenReason();
  Plug(a, true);
  EXPECT_FALSE(Reaches(handle)) << "a handle of a recorder that was unplugged stays dead, as a real one's does";
  // Closing must succeed even for a handle that no longer reaches its recorder.
  EXPECT_EQ(HaluUsbClose(handle), 1u);
  ASSERT_EQ(HaluUsbOpen(("sim:" + a).c_str(), &again), 1u) << OpenReason();
  EXPECT_TRUE(Reaches(again));
  EXPECT_EQ(HaluUsbClose(again), 1u);
}

TEST_F(Hotplug, ADiscTakenOutAndPutInFromOutsideIsWhatTheNextCommandFinds) {
  DeviceHandle handle = 0;
  ASSERT_EQ(HaluUsbOpen(("sim:" + a).c_str(), &handle), 1u) << OpenReason();
  // The other disc: one track, titled "Other".
  RecorderState other = SmallState();
  other.disc.halfTitle = B("4F 74 68 65 72");
  other.disc.tracks.resize(1);
  // Playback is reset with the disc, so no position from the three-track disc is kept for a disc
  // of one track.
  other.playback = {};
  DeviceHandle otherHandle = 0;
  ASSERT_EQ(HaluUsbOpen(("sim:" + b).c_str(), &otherHandle), 1u) << OpenReason();
  ASSERT_TRUE(usb::sim::ModifyState(otherHandle, [&](RecorderState& s) { s = other; }));
  ASSERT_EQ(HaluUsbClose(otherHandle), 1u);

  struct Step {
    TrayRequest request;
    bool loaded;
    size_t tracks;
  };
  // Taken from the open recorder before any step, so the expected count does not depend on what a
  // new disc file holds.
  const size_t demoTracks = usb::sim::GetState(handle)->disc.tracks.size();
  for (const Step& step : {Step{{false, ""}, false, demoTracks}, Step{{true, ""}, true, demoTracks},
                           Step{{false, ""}, false, demoTracks}, Step{{true, b}, true, 1}}) {
    SCOPED_TRACE(step.request.insert ? "insert " + step.request.disc : "eject");
    std::string why;
    ASSERT_TRUE(LeaveTrayRequest(a, step.request, why)) << why;
    // This transfer is the next command that finds the request, so it has to come before the state
    // and the request file are checked.
    EXPECT_TRUE(Reaches(handle));
    const auto state = usb::sim::GetState(handle);
    EXPECT_EQ(state->disc.loaded, step.loaded);
    EXPECT_EQ(state->disc.tracks.size(), step.tracks);
    EXPECT_EQ(state->playback.status, step.loaded ? kModeStopped : kModeNoDisc);
    EXPECT_FALSE(fs::exists(TrayRequestFile(a))) << "the request is taken";
  }
  EXPECT_EQ(usb::sim::GetState(handle)->disc.halfTitle, other.disc.halfTitle);
  EXPECT_EQ(HaluUsbClose(handle), 1u);
}

// The log as callers read it, the lister driven by the test.
TEST(ChangeLog, ACallerThatFallsBehindTheLogIsToldToListAgain) {
  // What the lister lists, for as long as the watcher's thread runs.
  static std::mutex mutex;
  // Static, because the lister runs on the watcher's thread even after the test has returned;
  // locals would be gone by then.
  static std::vector<std::string> names;
  // Never destroyed, as the transport's is not: its thread runs on.
  auto& watcher = *new usb::Watcher(
      [] {
        // The copy is made while the lock is held, as the loop below changes the list from the
        // test's thread.
        std::lock_guard lock(mutex);
        return names;
      },
      std::chrono::milliseconds(kNeverMs));
  const uint32_t start = watcher.Wait(0, 0ms).sequence;
  uint32_t sequence = start;
  // Each change waited for on its own: every one comes, numbered in order.
  for (size_t i = 0; i < usb::Watcher::kLogSize + 2; ++i) {
    {
      // The inner block frees the mutex before the wait. Held any longer, it would keep the lister
      // from producing the change that is waited for.
      std::lock_guard lock(mutex);
      if (names.empty()) {
        names = {"x:1"};
      } else {
        names.clear();
      }
    }
    // The watcher is given kNeverMs as its own interval, so the nudge is what makes it list again.
    watcher.Nudge();
    const usb::Watcher::Change change = watcher.Wait(sequence, std::chrono::milliseconds(kNeverMs));
    ASSERT_EQ(change.kind, i % 2 == 0 ? DERVO_USB_CHANGE_ARRIVED : DERVO_USB_CHANGE_LEFT);
    ASSERT_EQ(change.name, "x:1");
    ASSERT_EQ(change.sequence, sequence + 1);
    sequence = change.sequence;
  }
  // The loop made kLogSize + 2 changes, so start + 1 and start + 2 have dropped out, and a reader
  // at start needs the first of them.
  EXPECT_EQ(watcher.Wait(start, 0ms).kind, DERVO_USB_CHANGE_MISSED) << "its first changes are forgotten";
  // This number is start + 2, so the answer is change start + 3, made in round 2, an even round
  // and hence an arrival.
  EXPECT_EQ(watcher.Wait(sequence - usb::Watcher::kLogSize, 0ms).kind, DERVO_USB_CHANGE_ARRIVED) << "the oldest kept";
  // The hour rules out that the arrival is merely too old. The check needs an even kLogSize: with
  // an odd one the last round would be an arrival.
  EXPECT_TRUE(watcher.JustArrived("x:1", std::chrono::hours(1)) == false) << "it left last";
}

// A recorder that cannot be opened at first after it arrives, as one whose
// device node is not the user's yet.
std::atomic<bool> gLatePresent{false};
// Counts the calls of LateBackend::Open, refused ones included.
std::atomic<int> gLateOpens{0};
constexpr int kRefusedOpens = 2;

class LateDevice : public usb::Device {
 public:
  bool ControlSend(uint32_t, const uint8_t*, uint32_t) override { return true; }
  bool ControlReceive(uint32_t, uint8_t*, uint32_t, uint32_t& received) override {
    received = 0;
    return true;
  }
};

class LateBackend : public usb::Backend {
 public:
  bool Claims(std::string_view name) const override { return name.starts_with("late:"); }
  std::vector<std::string> Enumerate() override {
    if (gLatePresent) return {"late:1"};
    return {};
  }
  // Presence is not looked at: an open is refused by its count alone, so calls 1 and 2 fail and
  // call 3 succeeds.
  std::unique_ptr<usb::Device> Open(std::string_view, const usb::Timeouts&, usb::OpenFailure& failure) override {
    if (++gLateOpens <= kRefusedOpens) {
      failure.why = "no permission yet";
      return nullptr;
    }
    return std::make_unique<LateDevice>();
  }
};

TEST_F(Hotplug, AnOpenJustAfterAnArrivalIsTriedAgainForAWhile) {
  usb::Registry::Instance().AddBackend(std::make_unique<LateBackend>());
  DeviceHandle handle = 0;
  EXPECT_EQ(HaluUsbOpen("late:1", &handle), 0u) << "not arrived: tried once";
  EXPECT_EQ(gLateOpens, 1);
  // Without the reset only one refusal would be left, and the count would still end at 3.
  gLateOpens = 0;

  uint32_t sequence = 0;
  // Brings sequence up to date before the flag is set, so the next wait reports this arrival and
  // no older change.
  WaitForChange(sequence, 0);
  gLatePresent = true;
  const Change change = WaitForChange(sequence);
  ASSERT_EQ(change.kind, DERVO_USB_CHANGE_ARRIVED);
  ASSERT_EQ(change.name, "late:1");
  ASSERT_EQ(HaluUsbOpen("late:1", &handle), 1u) << OpenReason();
  // Two refusals and one success, all within the single HaluUsbOpen call above.
  EXPECT_EQ(gLateOpens, kRefusedOpens + 1);
  EXPECT_EQ(HaluUsbClose(handle), 1u);
}

}  // namespace
}  // namespace dervo::sim::test
