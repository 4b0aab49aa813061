// SPDX-License-Identifier: MIT
// Editing and recording through the shipped libraries: the track list on the
// disc changes as a user expects, the reads after an edit agree with it, the
// inquiries (control 0) change nothing, and a write-protected disc refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim_recorder.h"
#include "simulator/device_text.h"

namespace dervo::integration {
namespace {

// The tests send edits through the library to a simulated recorder, then compare what the library
// reads back, and often the simulator's own state, with the demo disc. Expected track lists are
// written as the demo disc's original track numbers, so a move or delete reads as a rearranged
// list. The reading helpers use the fixture's handle, so a test must call Open first. Success
// values differ between calls (1, 0 or DERVO_S_OK), and a refusal is confirmed by reading the last
// error straight after it.
class Editing : public SimRecorder {
 protected:
  // The half-width titles of the tracks, as the library reads them.
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    // A failed count is -1, so the loop does not run and the empty list fails the comparison with
    // the expected titles.
    const int32_t count = DervoFileCount(handle);
    for (int32_t track = 1; track <= count; ++track) {
      // Cleared for each track, so a failed read adds an empty title and not the one before it.
      char title[DERVO_TITLE_BUFFER_SIZE] = {};
      // EXPECT and not ASSERT, because a fatal gtest assertion can't be used in a function that
      // returns a value.
      EXPECT_EQ(DervoGetMusicTitle(handle, static_cast<uint32_t>(track), title, 1), 1u);
      titles.push_back(title);
    }
    return titles;
  }
  MusicInfo Track(uint32_t track) {
    // Zeroed first, so after a failed read the caller compares zeros and not leftover memory.
    MusicInfo info{};
    EXPECT_EQ(DervoGetMusicAttribution(handle, track, &info), 1u) << "track " << track;
    return info;
  }
  // Takes demo track numbers counted from 1, with 0 for an untitled track: {3, 0, 1} gives "Radio
  // Days (mono)", "" and "Morning Light". Numbers above 12 are not checked and would read past the
  // table.
  static std::vector<std::string> DemoTitles(std::initializer_list<size_t> tracks) {
    // The sixth title is given as byte escapes because the library returns half-width titles in
    // the device's single-byte code, not in UTF-8.
    const char* all[] = {"Morning Light",   "Coastal Road",  "Radio Days (mono)",
                         "Night Highway",   "Sleepy Town",   "\xBB\xB8\xD7 \xBB\xB8\xD7",
                         "Blue Signal",     "Interview #2",  "Rain Walk",
                         "Track 10 (Live)", "Harbor Lights", "Good Night"};
    std::vector<std::string> titles;
    for (size_t track : tracks) titles.push_back(track == 0 ? "" : all[track - 1]);
    return titles;
  }
};

TEST_F(Editing, DeleteOneTrackAndTheSpaceGrows) {
  Open();
  const int32_t freeBefore = DervoFileSpace(handle, 1);
  // Must be taken before the delete, after which tracks[0] is the former track 2.
  const uint64_t clusters = sim::TrackClusters(ReadBack().disc.tracks[0]);
  EXPECT_EQ(DervoDeleteFile(handle, 1), 0);
  EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
  EXPECT_EQ(Titles(), DemoTitles({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Space comes back in whole clusters, so the gain is the cluster count times the cluster size,
  // not the track's exact length in bytes.
  EXPECT_EQ(DervoFileSpace(handle, 1), freeBefore + static_cast<int32_t>(clusters * sim::kClusterBytes));
  EXPECT_EQ(DervoDeleteFile(handle, 12), -1) << "only eleven are left";
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(DervoFileCount(handle), 11);
}

TEST_F(Editing, DeleteAllLeavesTheWholeDiscFree) {
  Open();
  EXPECT_EQ(DervoAllDelete(handle), 1u);
  EXPECT_EQ(DervoFileCount(handle), 0);
  EXPECT_TRUE(ReadBack().disc.tracks.empty());
  DeviceInfo info{};
  ASSERT_EQ(DervoGetDeviceInfo(handle, &info), 1u);
  // Compared with the disc's own capacity, so the test holds for a simulated disc of any size.
  EXPECT_EQ(info.freeSpace, info.discSpace);
}

TEST_F(Editing, MoveTakesATrackToItsNewPlace) {
  Open();
  EXPECT_EQ(DervoMoveAudioTrack(handle, 3, 1), 1u);
  EXPECT_EQ(Titles(), DemoTitles({3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Works on the list the first move left: demo track 3 is now first, and taking it to place 12
  // shifts the other eleven up, back into their original order.
  EXPECT_EQ(DervoMoveAudioTrack(handle, 1, 12), 1u);
  EXPECT_EQ(Titles(), DemoTitles({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 3}));
  EXPECT_EQ(Track(12).bitRate, 146) << "the mono track went with its title";
  // Place 13 is one past the end; a move can't lengthen the list.
  EXPECT_EQ(DervoMoveAudioTrack(handle, 1, 13), 0u);
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
}

// 60 s into track 2 is frame 5167 of 512 samples, 60000 ms on the dot.
TEST_F(Editing, DivideMakesTwoTracksThatAddUpAndCombineJoinsThem) {
  Open();
  // Kept from before the divide, as the yardstick for both the two parts and the rejoined track.
  const MusicInfo whole = Track(2);
  EXPECT_EQ(DervoDivideAudioTrack(handle, 2, 60000, 1), DERVO_S_OK);
  EXPECT_EQ(DervoFileCount(handle), 13);
  EXPECT_EQ(Titles(), DemoTitles({1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << "the second part starts untitled";
  const MusicInfo first = Track(2), second = Track(3);
  EXPECT_EQ(first.duration, 60000u);
  // The sizes must add up exactly: a divide neither loses nor duplicates sound.
  EXPECT_EQ(first.size + second.size, whole.size);
  EXPECT_STREQ(second.codecName, whole.codecName);
  EXPECT_EQ(second.bitRate, whole.bitRate);

  EXPECT_EQ(DervoCombineAudioTrack(handle, 2, 3, 1), DERVO_S_OK);
  // The joined track keeps the first part's title, and the later tracks move back to their old
  // numbers.
  EXPECT_EQ(Titles(), DemoTitles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Track(2).size, whole.size);
  EXPECT_EQ(Track(2).duration, whole.duration);
  // Stricter than the reads above: the simulator's track records themselves must be equal to the
  // originals, not just their reported sizes and durations.
  EXPECT_EQ(ReadBack().disc.tracks, sim::DemoState().disc.tracks);

  EXPECT_EQ(DervoDivideAudioTrack(handle, 2, 0, 1), DERVO_E_FAIL) << "at its very start";
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  // These are the demo disc's own tracks 3 and 4 again, because the combine above restored the
  // numbering.
  EXPECT_EQ(DervoCombineAudioTrack(handle, 3, 4, 1), DERVO_E_FAIL) << "mono and long play do not join";
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
}

// A new track in the recording mode, numbered after the last one; it runs
// for the recorder's three minutes.
TEST_F(Editing, RecordANewTrackAndStop) {
  RecorderState state = sim::DemoState();
  // Set to something other than the plain stereo mode, so the codec and bit rate read at the end
  // prove that the new track took the recording mode.
  state.recordingMode = {sim::kFormatLongPlay132, 0, 0};
  Open(state);
  uint32_t newTrack = 0;
  EXPECT_EQ(DervoRecordNewTrack(handle, 0, &newTrack, 1), DERVO_S_OK);
  EXPECT_EQ(newTrack, 13u);
  uint8_t status = 0;
  ASSERT_EQ(DervoGetDiscOperatingModeStatus(handle, &status), 1u);
  EXPECT_EQ(status, sim::kModeRecording);
  uint32_t track = 0, positionMs = 0;
  ASSERT_EQ(DervoGetPlayCounter(handle, &track, &positionMs), 1u);
  EXPECT_EQ(track, 13u);
  // Refused although track 1 exists; the count of 13 after the stop confirms that nothing was
  // removed.
  EXPECT_EQ(DervoDeleteFile(handle, 1), -1) << "no edits while recording";
  EXPECT_EQ(DervoStopRecord(handle), DERVO_S_OK);
  ASSERT_EQ(DervoGetDiscOperatingModeStatus(handle, &status), 1u);
  EXPECT_EQ(status, sim::kModeStopped);
  EXPECT_EQ(DervoFileCount(handle), 13);
  const MusicInfo recorded = Track(13);
  EXPECT_STREQ(recorded.codecName, "VX3");
  EXPECT_EQ(recorded.bitRate, 132);
  // Three minutes: 3 * 60 * 1000 ms.
  EXPECT_EQ(recorded.duration, 180000u);
}

// The destination plug sets the recording mode, which reads back.
TEST_F(Editing, TheDestinationPlugSetsTheRecordingMode) {
  // The PCM row reads back as VX1 at 292000, since what is read is the mode the recorder will
  // record in, not the format sent to it. Neighbouring rows read back differently, so a setting
  // left over from the row before would fail.
  struct Case {
    const char* codec;
    uint32_t channels;
    int32_t bitRate;
    const char* readCodec;
    uint32_t readChannels, readBitRate;
  } cases[] = {
      {"VX1", 2, 292000, "VX1", 2, 292000}, {"VX1", 1, 146000, "VX1", 1, 146000},  {"VX3", 2, 132000, "VX3", 2, 132000},
      {"VX3", 1, 66000, "VX3", 1, 66000},   {"PCM", 2, 1411200, "VX1", 2, 292000},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codec << " " << c.channels << " " << c.bitRate);
    EXPECT_EQ(DervoConfigureDestinationPlug(handle, c.codec, c.channels, c.bitRate, 0x51234, 1), DERVO_S_OK);
    // Room for a three-letter codec name and its zero.
    char codec[4] = {};
    uint32_t channels = 0, bitRate = 0;
    uint16_t modeWord = 0;
    ASSERT_EQ(DervoGetRecordingParameters(handle, codec, &channels, &bitRate, &modeWord), 1u);
    EXPECT_STREQ(codec, c.readCodec);
    EXPECT_EQ(channels, c.readChannels);
    EXPECT_EQ(bitRate, c.readBitRate);
    // Only the low 16 bits of the value passed are kept: 0x51234 becomes 0x1234.
    EXPECT_EQ(modeWord, 0x1234);
  }
}

// Rehearsal positions must lie on the disc; the source plug and the log-in
// change nothing the disc shows.
TEST_F(Editing, RehearsalPlugAndLogIn) {
  Open();
  EXPECT_EQ(DervoEnterRehearsalModePart1(handle, 2, 1000, 12, 300000, 0, 1), DERVO_S_OK);
  // Four pairs of track and position, then the control. 314000 ms lies within track 12, while the
  // 316000 refused below lies past its end.
  EXPECT_EQ(DervoEnterRehearsalModePart2(handle, 1, 0, 1, 61500, 2, 0, 12, 314000, 1, 1), DERVO_S_OK);
  EXPECT_EQ(DervoEnterRehearsalModePart1(handle, 2, 1000, 13, 0, 0, 1), DERVO_E_FAIL) << "no track 13";
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(DervoEnterRehearsalModePart2(handle, 1, 0, 1, 0, 12, 316000, 1, 0, 1, 1), DERVO_E_FAIL)
      << "past the end of track 12";
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(DervoConfigureSourcePlug(handle, 0x12, 0x34, 1), DERVO_S_OK);
  EXPECT_EQ(DervoExclusiveLogIn(handle, 0x0F), 1u);
  EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
  // Compares the whole state, so the two accepted rehearsals count as well as the plug and the
  // log-in.
  EXPECT_EQ(ReadBack(), sim::DemoState());
}

// control 0 sends each command as a SPECIFIC INQUIRY: the recorder says it
// would carry it out, and does not.
TEST_F(Editing, InquiriesChangeNothing) {
  uint32_t newTrack = 0;
  // Returning uint32_t keeps the raw result, since all of these calls report success as
  // DERVO_S_OK.
  const std::function<uint32_t(DeviceHandle)> inquiries[] = {
      [](DeviceHandle h) { return DervoDivideAudioTrack(h, 2, 60000, 0); },
      [](DeviceHandle h) { return DervoCombineAudioTrack(h, 1, 2, 0); },
      [&](DeviceHandle h) { return DervoRecordNewTrack(h, 0, &newTrack, 0); },
      [](DeviceHandle h) { return DervoEnterRehearsalModePart1(h, 2, 1000, 3, 3000, 0, 0); },
      [](DeviceHandle h) { return DervoEnterRehearsalModePart2(h, 1, 0, 1, 1500, 2, 0, 2, 3000, 1, 0); },
      [](DeviceHandle h) { return DervoConfigureSourcePlug(h, 0x12, 0x34, 0); },
      [](DeviceHandle h) { return DervoConfigureDestinationPlug(h, "VX3", 1, 66000, 0x1234, 0); },
      [](DeviceHandle h) { return DervoPower(h, 0, 0); },
      [](DeviceHandle h) { return DervoEject(h, 0); },
  };
  Open();
  for (size_t i = 0; i < std::size(inquiries); ++i) {
    EXPECT_EQ(inquiries[i](handle), DERVO_S_OK) << "inquiry " << i;
    EXPECT_EQ(LastError(), DERVO_ERROR_NONE) << "inquiry " << i;
    // Checked after each inquiry, so a change is pinned on the one that made it.
    EXPECT_EQ(ReadBack(), sim::DemoState()) << "inquiry " << i;
  }
  // 65535 + 1 is 65536, which needs more than 16 bits. The output is written even though nothing
  // was recorded.
  EXPECT_EQ(newTrack, 0x10000u) << "the inquiry's answer names no track: FF FF, plus one";
}

TEST_F(Editing, AWriteProtectedDiscRefusesEveryEdit) {
  uint32_t newTrack = 0;
  // Each lambda compares with the failure value of its own call: -1, 0 or DERVO_E_FAIL.
  const std::function<bool(DeviceHandle)> edits[] = {
      [](DeviceHandle h) { return DervoDeleteFile(h, 1) == -1; },
      [](DeviceHandle h) { return DervoAllDelete(h) == 0; },
      [](DeviceHandle h) { return DervoMoveAudioTrack(h, 3, 1) == 0; },
      [](DeviceHandle h) { return DervoDivideAudioTrack(h, 2, 60000, 1) == DERVO_E_FAIL; },
      [](DeviceHandle h) { return DervoCombineAudioTrack(h, 1, 2, 1) == DERVO_E_FAIL; },
      [&](DeviceHandle h) { return DervoRecordNewTrack(h, 0, &newTrack, 1) == DERVO_E_FAIL; },
      [](DeviceHandle h) { return DervoSetDiscName(h, "X", 1, 0) == 0; },
      [](DeviceHandle h) { return DervoWriteMusicTitle(h, 1, "X", 0, 1, 0) == 0; },
      [](DeviceHandle h) { return DervoChangeMusicTitle(h, 1, "X", 0, 0) == 0; },
      [](DeviceHandle h) { return DervoPutCharacterCode(h, 0x07, 1) == 0; },
  };
  RecorderState state = sim::DemoState();
  state.disc.writeProtected = true;
  Open(state);
  for (size_t i = 0; i < std::size(edits); ++i) {
    EXPECT_TRUE(edits[i](handle)) << "edit " << i;
    EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED) << "edit " << i;
  }
  // Compared with the state passed to Open, because the demo state lacks the write protection.
  EXPECT_EQ(ReadBack(), state);
  // A refused recording leaves the caller's variable alone, unlike an accepted inquiry, which
  // writes 0x10000 to it.
  EXPECT_EQ(newTrack, 0u);
}

}  // namespace
}  // namespace dervo::integration
