// SPDX-License-Identifier: MIT
// The transport through the shipped libraries: search, play, skip and stop
// move the play position and the status byte the recorder reports; power and
// eject change the recorder, and their inquiries change nothing.
#include <gtest/gtest.h>

#include <functional>

#include "sim_recorder.h"

namespace dervo::integration {
namespace {

using Deck = SimRecorder;

// The recorder's state as two separate reads give it: track and position from the play counter,
// status from the operating mode. Equality covers all three fields, so one EXPECT_EQ catches a
// command that reaches the right place in the wrong mode.
struct Where {
  uint32_t track, positionMs;
  uint8_t status;
  bool operator==(const Where&) const = default;
};

// gtest prints a failed comparison through this. The status is widened to int because a uint8_t
// would be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Where& w) {
  return out << "track " << w.track << " at " << w.positionMs << " ms, status " << int{w.status};
}

// Each step in turn on the demo disc, and where the recorder is after it.
TEST_F(Deck, PositionAndStatusFollowTheCommands) {
  // The steps form one sequence: each starts where the one before left the recorder, so reordering
  // them changes what `after` must be. A refused step repeats the previous `after`, which shows
  // that it moved nothing. `result` is signed and wide because the calls signal differently: 1 or
  // 0 for most, but 0 or -2 for DervoPlayNthAudioTrack.
  struct Step {
    const char* what;
    std::function<int64_t(DeviceHandle)> command;
    int64_t result;
    uint32_t error;
    Where after;
  } steps[] = {
      {"search track 3",
       [](DeviceHandle h) { return DervoSearchAudioTrack(h, 3); },
       1,
       DERVO_ERROR_NONE,
       {3, 0, sim::kModePaused}},
      {"play", [](DeviceHandle h) { return DervoPlayAudio(h, 0x75); }, 1, DERVO_ERROR_NONE, {3, 0, sim::kModePlaying}},
      {"skip to track 12, counted from 1",
       [](DeviceHandle h) { return DervoAMSByTrack(h, 12); },
       1,
       DERVO_ERROR_NONE,
       {12, 0, sim::kModePlaying}},
      // 0:01:01 and 41 frames of 12 ms, frame 5296 of the track: 1:01 and 42 frames of 512 samples
      {"to 61.5 s into track 1",
       [](DeviceHandle h) { return DervoAMSByTrackHMSF(h, 1, 61500); },
       1,
       DERVO_ERROR_NONE,
       {1, 61487, sim::kModePlaying}},
      {"stop", [](DeviceHandle h) { return DervoStopPlay(h); }, 1, DERVO_ERROR_NONE, {1, 0, sim::kModeStopped}},
      {"find and play track 5",
       [](DeviceHandle h) { return DervoPlayNthAudioTrack(h, 5); },
       0,
       DERVO_ERROR_NONE,
       {5, 0, sim::kModePlaying}},
      {"there is no track 13",
       [](DeviceHandle h) { return DervoSearchAudioTrack(h, 13); },
       0,
       DERVO_ERROR_REJECTED,
       {5, 0, sim::kModePlaying}},
      {"nor a track 0",
       [](DeviceHandle h) { return DervoAMSByTrack(h, 0); },
       0,
       DERVO_ERROR_REJECTED,
       {5, 0, sim::kModePlaying}},
      {"a search that fails plays nothing",
       [](DeviceHandle h) { return DervoPlayNthAudioTrack(h, 13); },
       -2,
       DERVO_ERROR_REJECTED,
       {5, 0, sim::kModePlaying}},
      {"past the end of track 2",
       [](DeviceHandle h) { return DervoAMSByTrackHMSF(h, 2, 228000); },
       0,
       DERVO_ERROR_REJECTED,
       {5, 0, sim::kModePlaying}},
      {"before its start",
       [](DeviceHandle h) { return DervoAMSByTrackHMSF(h, 2, -1000); },
       0,
       DERVO_ERROR_REJECTED,
       {5, 0, sim::kModePlaying}},
      {"stop", [](DeviceHandle h) { return DervoStopPlay(h); }, 1, DERVO_ERROR_NONE, {5, 0, sim::kModeStopped}},
  };
  // Opened once, outside the loop, so the state carries over from step to step.
  Open();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.command(handle), step.result);
    // Taken before the two reads below, so that the error is the command's own.
    EXPECT_EQ(LastError(), step.error);
    Where now{0, 0, 0};
    ASSERT_EQ(DervoGetPlayCounter(handle, &now.track, &now.positionMs), 1u);
    ASSERT_EQ(DervoGetDiscOperatingModeStatus(handle, &now.status), 1u);
    EXPECT_EQ(now, step.after);
  }
}

// What the header promises a host that edits while the recorder plays: an
// edit of the track list stops playing and goes back to track 1 at 0 ms; a
// title write leaves playing alone.
TEST_F(Deck, EditsOfTheTrackListStopPlayingAndTitleWritesDoNot) {
  // Each lambda turns its call's own success value (DERVO_S_OK, 1, or 0 for a delete) into true,
  // so the loop can treat all the edits alike.
  const struct {
    const char* what;
    std::function<bool(DeviceHandle)> edit;
    bool stops;
  } edits[] = {
      {"divide", [](DeviceHandle h) { return DervoDivideAudioTrack(h, 3, 60000, 1) == DERVO_S_OK; }, true},
      {"move", [](DeviceHandle h) { return DervoMoveAudioTrack(h, 3, 1) == 1; }, true},
      {"delete", [](DeviceHandle h) { return DervoDeleteFile(h, 5) == 0; }, true},
      {"combine", [](DeviceHandle h) { return DervoCombineAudioTrack(h, 1, 2, 1) == DERVO_S_OK; }, true},
      {"rename the track", [](DeviceHandle h) { return DervoChangeMusicTitle(h, 3, "Renamed", 1, 0) == 1; }, false},
      {"rename the disc", [](DeviceHandle h) { return DervoSetDiscName(h, "Renamed", 1, 0) == 1; }, false},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.what);
    // Every edit needs the untouched demo disc. After the divide, for example, track 3 would be
    // only 60000 ms long and the jump to 61500 below would be refused.
    Open();
    ASSERT_EQ(DervoPlayNthAudioTrack(handle, 3), 0);
    // Playing from inside track 3 makes the start differ from track 1 at 0 ms, stopped, in all
    // three fields, and a title write that restarted the track would show too.
    ASSERT_EQ(DervoAMSByTrackHMSF(handle, 3, 61500), 1u);
    Where before{0, 0, 0};
    ASSERT_EQ(DervoGetPlayCounter(handle, &before.track, &before.positionMs), 1u);
    ASSERT_EQ(DervoGetDiscOperatingModeStatus(handle, &before.status), 1u);
    // Without this check the title rows could pass on a recorder that never played. The position
    // is 13 ms short of the 61500 asked for, as it falls on a frame.
    ASSERT_EQ(before, (Where{3, 61487, sim::kModePlaying}));
    ASSERT_TRUE(edit.edit(handle)) << "error " << LastError();
    Where after{0, 0, 0};
    ASSERT_EQ(DervoGetPlayCounter(handle, &after.track, &after.positionMs), 1u);
    ASSERT_EQ(DervoGetDiscOperatingModeStatus(handle, &after.status), 1u);
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(after, edit.stops ? (Where{1, 0, sim::kModeStopped}) : before);
    Close();
  }
}

TEST_F(Deck, PowerSwitchesTheRecorder) {
  Open();
  // The second argument is the power state wanted and the third tells whether to carry it out.
  // Asking for off while the recorder is on makes an unwanted change visible.
  EXPECT_EQ(DervoPower(handle, 0, 0), DERVO_S_OK) << "it would switch off";
  EXPECT_TRUE(ReadBack().powerOn);
  EXPECT_EQ(DervoPower(handle, 0, 1), DERVO_S_OK);
  EXPECT_FALSE(ReadBack().powerOn);
  EXPECT_EQ(DervoFileCount(handle), -1) << "in standby the disc does not answer";
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  // The toggle must work from standby, where the disc reads fail, and it reports success as 1, not
  // as DERVO_S_OK.
  EXPECT_EQ(DervoPowerToggle(handle), 1u);
  EXPECT_TRUE(ReadBack().powerOn);
  EXPECT_EQ(DervoFileCount(handle), 12);
  // Back to standby, so that the explicit switch-on below has something to change.
  EXPECT_EQ(DervoPowerToggle(handle), 1u);
  EXPECT_FALSE(ReadBack().powerOn);
  EXPECT_EQ(DervoPower(handle, 1, 1), DERVO_S_OK);
  EXPECT_TRUE(ReadBack().powerOn);
}

TEST_F(Deck, EjectTakesTheDiscOut) {
  Open();
  EXPECT_EQ(DervoEject(handle, 0), DERVO_S_OK) << "it would eject";
  EXPECT_TRUE(ReadBack().disc.loaded);
  EXPECT_EQ(DervoEject(handle, 1), DERVO_S_OK);
  EXPECT_FALSE(ReadBack().disc.loaded);
  // Zero is an answer here, unlike the -1 of a count that failed.
  EXPECT_EQ(DervoGetDiscCount(handle), 0);
  uint8_t status = 0;
  ASSERT_EQ(DervoGetDiscOperatingModeStatus(handle, &status), 1u);
  EXPECT_EQ(status, sim::kModeNoDisc);
  EXPECT_EQ(DervoEject(handle, 1), DERVO_E_FAIL) << "nothing left to eject";
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  // Only the track list is compared, since the loaded flag now differs from the demo state.
  EXPECT_EQ(ReadBack().disc.tracks, sim::DemoState().disc.tracks) << "the disc keeps its tracks";
}

}  // namespace
}  // namespace dervo::integration
