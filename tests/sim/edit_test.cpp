// SPDX-License-Identifier: MIT
// The edits change the disc as a recorder's would: the track list, the
// titles that travel with the tracks, and the free space.
#include <gtest/gtest.h>

#include "sim_test_util.h"

namespace dervo::sim::test {
namespace {

using Edit = ModelTest;

// Gives each track's frame count in disc order, so one comparison checks the number, order and
// size of the tracks. The starting tracks have 17667, 86 and 5172 frames, all different, so a
// length also tells which track ended up where.
std::vector<uint32_t> Lengths(const RecorderState& s) {
  std::vector<uint32_t> lengths;
  for (const Track& t : s.disc.tracks) lengths.push_back(t.frames);
  return lengths;
}

// Track numbers in the commands count from zero: 00 00 at the end means track 1. Whole clusters
// come back, so deleting 17667 frames frees 101 * 176 = 17776.
TEST_F(Edit, DeleteOneAndAll) {
  // Read before the first command, since the later check compares against the space the disc had
  // with all three tracks on it.
  const uint32_t freeBefore = FreeFrames(recorder.State().disc, recorder.State().recordingMode);
  EXPECT_EQ(Send("00 18 40 FF 01 00 20 10 01 00 00"), "09 18 40 FF 01 00 20 10 01 00 00");
  EXPECT_EQ(Lengths(recorder.State()), (std::vector<uint32_t>{86, 5172}));
  EXPECT_EQ(ToHex(recorder.State().disc.tracks[0].halfTitle), "4C 50 3A 58 59") << "titles move with their tracks";
  // Track 1 took 101 clusters of 176 full-rate frames.
  EXPECT_EQ(FreeFrames(recorder.State().disc, recorder.State().recordingMode), freeBefore + 101 * 176);
  EXPECT_EQ(Send("00 18 40 FF 01 00 20 10 01 00 02"), "0A 18 40 FF 01 00 20 10 01 00 02") << "no track 3 left";
  // 00 00 after FF, with no track named, empties the disc, and free space must then equal the full
  // capacity in the same mode.
  EXPECT_EQ(Send("00 18 40 FF 00 00"), "09 18 40 FF 00 00");
  EXPECT_TRUE(recorder.State().disc.tracks.empty());
  EXPECT_EQ(FreeFrames(recorder.State().disc, recorder.State().recordingMode),
            CapacityFramesInMode(recorder.State().disc, recorder.State().recordingMode));
}

TEST_F(Edit, MoveTakesTheTrackToItsNewPlace) {
  EXPECT_EQ(Send("00 18 43 FF 00 00 20 10 01 00 02 20 10 01 00 00"), "09 18 43 FF 00 00 20 10 01 00 02 20 10 01 00 00");
  EXPECT_EQ(Lengths(recorder.State()), (std::vector<uint32_t>{5172, 17667, 86}));
  // The target is the track's place in the finished list: moving 0 to 2 puts 5172 last and
  // restores the starting order.
  EXPECT_EQ(Send("00 18 43 FF 00 00 20 10 01 00 00 20 10 01 00 02"), "09 18 43 FF 00 00 20 10 01 00 00 20 10 01 00 02");
  EXPECT_EQ(Lengths(recorder.State()), (std::vector<uint32_t>{17667, 86, 5172}));
  // Three tracks have places 0 to 2, so 3 is refused rather than taken as "after the last".
  EXPECT_EQ(Send("00 18 43 FF 00 00 20 10 01 00 00 20 10 01 00 03").substr(0, 2), "0A");
}

TEST_F(Edit, DivideMakesTwoTracksThatAddUp) {
  // 0:01:01 and 41 frames of 12 ms = 61492 ms = 5296 frames into track 1.
  EXPECT_EQ(Send("00 18 42 FF 00 00 20 10 01 00 00 00 00 01 01 41"), "09 18 42 FF 00 00 20 10 01 00 00 00 00 01 01 41");
  const RecorderState& s = recorder.State();
  // 5296 + 12371 = 17667, so no frame is lost or doubled at the cut.
  EXPECT_EQ(Lengths(s), (std::vector<uint32_t>{5296, 12371, 86, 5172}));
  EXPECT_EQ(ToHex(s.disc.tracks[0].halfTitle), "41 42 43");
  EXPECT_TRUE(s.disc.tracks[1].halfTitle.empty()) << "the new part starts untitled";
  EXPECT_EQ(s.disc.tracks[1].formatCode, kFormatFullRate);
  // The two parts take a cluster each where they meet: 101 clusters became 102.
  EXPECT_EQ(UsedClusters(s.disc), 111u);

  // A leading 02 asks whether the command would be accepted, and 0C says yes. 50 frames of 12 ms
  // are 600 ms, which lies inside the 86-frame track.
  EXPECT_EQ(Send("02 18 42 FF 00 00 20 10 01 00 02 00 00 00 00 50"), "0C 18 42 FF 00 00 20 10 01 00 02 00 00 00 00 50");
  EXPECT_EQ(s.disc.tracks.size(), 4u) << "an inquiry divides nothing";
  // One second is 1000 ms, or 86 whole frames, exactly this track's length, so the second part
  // would be empty.
  EXPECT_EQ(Send("00 18 42 FF 00 00 20 10 01 00 02 00 00 00 01 00").substr(0, 2), "0A") << "at the very end";
  EXPECT_EQ(Send("00 18 42 FF 00 00 20 10 01 00 02 00 00 00 00 00").substr(0, 2), "0A") << "at the very start";
}

TEST_F(Edit, CombineJoinsNeighboursOfOneFormat) {
  EXPECT_EQ(Send("00 18 41 FF 00 00 20 10 01 00 00 20 10 01 00 01").substr(0, 2), "0A") << "0x90 and 0x92";
  // Supplies two adjacent tracks of one format, which the starting disc lacks.
  Send("00 18 42 FF 00 00 20 10 01 00 00 00 00 01 01 41");
  EXPECT_EQ(Send("00 18 41 FF 00 00 20 10 01 00 00 20 10 01 00 02").substr(0, 2), "0A") << "not neighbours";
  EXPECT_EQ(Send("00 18 41 FF 00 00 20 10 01 00 00 20 10 01 00 01"), "09 18 41 FF 00 00 20 10 01 00 00 20 10 01 00 01");
  EXPECT_EQ(Lengths(recorder.State()), (std::vector<uint32_t>{17667, 86, 5172}));
  // Parts of 5296 and 12371 frames use 31 + 71 = 102 clusters; joined they need 101, so the disc
  // total falls from 111 to 110.
  EXPECT_EQ(UsedClusters(recorder.State().disc), 110u) << "the shared cluster is given back";
}

TEST_F(Edit, CombineRefusesTracksOfOneFormatThatAreNotNeighbours) {
  // Track 1 divided twice: three tracks of 0x90, so only their places differ.
  Send("00 18 42 FF 00 00 20 10 01 00 00 00 00 01 01 41");
  // Cuts the 12371-frame remainder, now number 1, into 5296 and 7075.
  Send("00 18 42 FF 00 00 20 10 01 00 01 00 00 01 01 41");
  const std::vector<uint32_t> lengths = {5296, 5296, 7075, 86, 5172};
  ASSERT_EQ(Lengths(recorder.State()), lengths);
  EXPECT_EQ(Send("00 18 41 FF 00 00 20 10 01 00 00 20 10 01 00 02").substr(0, 2), "0A") << "tracks 1 and 3";
  // The inquiry form must refuse what the command itself would refuse, in reverse order too.
  EXPECT_EQ(Send("02 18 41 FF 00 00 20 10 01 00 02 20 10 01 00 00").substr(0, 2), "0A") << "tracks 3 and 1";
  EXPECT_EQ(Send("00 18 41 FF 00 00 20 10 01 00 01 20 10 01 00 01").substr(0, 2), "0A") << "track 2 with itself";
  EXPECT_EQ(Lengths(recorder.State()), lengths);
}

TEST_F(Edit, RecordingTakesFreeSpaceInTheRecordingMode) {
  ASSERT_TRUE(recorder.Modify([](RecorderState& s) {
    s.recordingMode = RecordingMode{kFormatLongPlay66, 0, 0};
    s.recordSeconds = 60;
  }));
  // A copy, so the figures from before the recording stay available after it.
  const RecorderState before = recorder.State();
  // In the 66 kbit/s mode a frame takes a quarter of a full-rate one.
  EXPECT_EQ(FreeFrames(before.disc, before.recordingMode), 2239u * 176 * 4);
  // FF FF asks for a new track; the reply puts its number there, 3 for the fourth track.
  EXPECT_EQ(Send("00 18 C2 FF 00 00 01 00 FF FF"), "09 18 C2 FF 00 00 01 00 00 03");
  const Track& recorded = recorder.State().disc.tracks.back();
  EXPECT_EQ(recorded.formatCode, kFormatLongPlay66);
  // 60 seconds at 44100 samples a second and 512 samples a frame make 5167 whole frames. At 704
  // frames a cluster that takes 8 clusters.
  EXPECT_EQ(recorded.frames, 5167u);
  EXPECT_EQ(FreeFrames(recorder.State().disc, before.recordingMode), (2239u - 8) * 176 * 4);
  EXPECT_EQ(Send("00 18 40 FF 00 00").substr(0, 2), "0A") << "no edits while recording";
}

TEST_F(Edit, RecordingIsCutToTheFreeSpaceAndAFullDiscRefuses) {
  ASSERT_TRUE(recorder.Modify([](RecorderState& s) {
    s.disc.capacityFrames = 111 * 176;  // one cluster free
  }));
  EXPECT_EQ(Send("00 18 C2 FF 00 00 01 00 FF FF"), "09 18 C2 FF 00 00 01 00 00 03");
  EXPECT_EQ(recorder.State().disc.tracks.back().frames, 176u);
  Send("00 18 C5 FF 00 00 01 00");
  // The first recording used the last of the 111 clusters. A refusal changes only the first byte,
  // so FF FF comes back without a track number.
  EXPECT_EQ(Send("00 18 C2 FF 00 00 01 00 FF FF"), "0A 18 C2 FF 00 00 01 00 FF FF");
}

TEST_F(Edit, AWriteProtectedDiscRefusesEveryEdit) {
  ASSERT_TRUE(recorder.Modify([](RecorderState& s) { s.disc.writeProtected = true; }));
  const char* edits[] = {
      "00 18 40 FF 01 00 20 10 01 00 00",
      "00 18 40 FF 00 00",
      "00 18 43 FF 00 00 20 10 01 00 01 20 10 01 00 00",
      "00 18 42 FF 00 00 20 10 01 00 00 00 00 01 01 41",
      "00 18 41 FF 00 00 20 10 01 00 00 20 10 01 00 01",
      "00 18 C2 FF 00 00 01 00 FF FF",
      "00 18 08 10 18 01 03 00",
      "02 18 40 FF 00 00",
  };
  // Only the reply code is compared; the command is printed on failure to show which one got
  // through.
  for (const char* edit : edits) EXPECT_EQ(Send(edit).substr(0, 2), "0A") << edit;
  Disc unchanged = SmallState().disc;
  unchanged.writeProtected = true;
  // Comparing the whole disc with a fresh one, apart from the protection flag, also catches an
  // edit that was refused but partly applied.
  EXPECT_EQ(recorder.State().disc, unchanged);
  // Protection does not block this request: it is answered with 09 and one more byte at the end.
  EXPECT_EQ(Send("00 18 06 01 10 10 00 FF 00 00 01 00 0B"), "09 18 06 01 10 10 00 10 00 00 01 00 0B 40");
}

}  // namespace
}  // namespace dervo::sim::test
