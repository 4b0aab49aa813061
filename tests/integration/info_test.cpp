// SPDX-License-Identifier: MIT
// Disc and track information through the shipped libraries: every read-only
// export reports what the recorder's disc holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim_recorder.h"

namespace dervo::integration {
namespace {

using sim::Track;
using Info = SimRecorder;

// 0:03:25 and 10 frames, 205116 ms.
constexpr uint32_t kFrames3m25s = 17667;

// Builds a track of one fixed length, so the rows below differ only in format code, mono byte and
// attribute.
Track TrackOf(uint8_t formatCode, uint8_t mono, uint8_t attribute = 0) {
  Track track;
  track.formatCode = formatCode;
  track.mono = mono;
  track.frames = kFrames3m25s;
  track.attribute = attribute;
  return track;
}

// Each case opens its own variant of the demo disc. With no disc loaded the disc count is a plain
// 0 without an error, while the file count and the protection query both fail with REJECTED, so
// LastError is checked after each call.
TEST_F(Info, DiscPresenceTrackCountAndWriteProtection) {
  struct Case {
    const char* what;
    bool loaded;
    bool writeProtected;
    size_t tracks;
    int32_t discCount;
    int32_t fileCount;
    uint32_t protectedResult;
    uint32_t isProtected;
    uint32_t error;  // of DervoFileCount and DervoWriteProtected
  } cases[] = {
      {"the demo disc", true, false, 12, 1, 12, 1, 0, DERVO_ERROR_NONE},
      {"write-protected", true, true, 12, 1, 12, 1, 1, DERVO_ERROR_NONE},
      {"no tracks", true, false, 0, 1, 0, 1, 0, DERVO_ERROR_NONE},
      {"no disc: its lists do not open", false, false, 12, 0, -1, 0, 99, DERVO_ERROR_REJECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecorderState state = sim::DemoState();
    state.disc.loaded = c.loaded;
    state.disc.writeProtected = c.writeProtected;
    // Resizing to 12 keeps the demo tracks as they are; 0 empties the disc.
    state.disc.tracks.resize(c.tracks);
    Open(state);
    EXPECT_EQ(DervoGetDiscCount(handle), c.discCount);
    EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
    EXPECT_EQ(DervoFileCount(handle), c.fileCount);
    EXPECT_EQ(LastError(), c.error);
    // 99 is neither answer, so finding it again in the no-disc case shows that the failed call
    // left the output alone.
    uint32_t isProtected = 99;
    EXPECT_EQ(DervoWriteProtected(handle, &isProtected), c.protectedResult);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(isProtected, c.isProtected);
  }
}

// Every row of the track formats: codec, rate, bytes a frame, and the
// attribute bit of the entry. DervoGetMusicInfo fills the same record.
TEST_F(Info, EachTrackReportsItsFormatLengthSizeAndAttribute) {
  // The mono byte matters to the rate of 0x90 only: 1 and 2 both halve it, to 146 kbps and 212
  // bytes a frame. With 0x92 and 0x93 it changes none of these figures, and the half rate belongs
  // to 0x93 itself.
  struct Row {
    Track track;
    const char* codec;
    uint16_t halfRate;
    uint16_t kbps;
    uint32_t bytesPerFrame;
  } rows[] = {
      {TrackOf(0x90, 0), "VX1", 0, 292, 424}, {TrackOf(0x90, 1, 0x01), "VX1", 1, 146, 212},
      {TrackOf(0x90, 2), "VX1", 1, 146, 212}, {TrackOf(0x92, 0, 0xFF), "VX3", 0, 132, 212},
      {TrackOf(0x92, 1), "VX3", 0, 132, 212}, {TrackOf(0x93, 0, 0x02), "VX3", 1, 66, 106},
      {TrackOf(0x93, 1), "VX3", 1, 66, 106},
  };
  RecorderState state = sim::DemoState();
  state.disc.tracks.clear();
  for (const Row& row : rows) state.disc.tracks.push_back(row.track);
  Open(state);
  for (uint32_t track = 1; track <= std::size(rows); ++track) {
    const Row& row = rows[track - 1];
    SCOPED_TRACE(testing::Message() << "track " << track << ", format " << std::hex << int{row.track.formatCode}
                                    << " mono " << int{row.track.mono});
    MusicInfo info;
    // The fill makes untouched bytes visible: the reserved bytes must still read 0xA5 after the
    // call.
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(DervoGetMusicAttribution(handle, track, &info), 1u);
    EXPECT_STREQ(info.codecName, row.codec);
    EXPECT_EQ(info.halfRate, row.halfRate);
    EXPECT_EQ(info.bitRate, row.kbps);
    // For the first row 17667 frames of 424 bytes make 7490808 bytes.
    EXPECT_EQ(info.size, kFrames3m25s * row.bytesPerFrame);
    // The figure is whole seconds plus left-over frames: 205 s fall on frame 17657, and the other
    // 10 frames of 512 samples at 44100 Hz last 116 ms. Converting all 17667 frames in one go
    // would give 205113.
    EXPECT_EQ(info.duration, 205116u);
    // Only bit 0 of the attribute is reported: 0xFF gives 1, 0x02 gives 0.
    EXPECT_EQ(info.attributeFlag, row.track.attribute & 0x01u);
    for (uint8_t byte : info.reserved) EXPECT_EQ(byte, 0xA5);

    MusicInfo again;
    // The same fill as for the first record, since memcmp also compares the bytes the library does
    // not write.
    std::memset(&again, 0xA5, sizeof again);
    // Success is 0 and failure -1 here, while the attribution and duration exports return 1 and 0.
    EXPECT_EQ(DervoGetMusicInfo(handle, track, &again), 0);
    EXPECT_EQ(std::memcmp(&again, &info, sizeof info), 0);
    uint32_t duration = 0;
    EXPECT_EQ(DervoGetMusicDuration(handle, track, &duration), 1u);
    EXPECT_EQ(duration, 205116u);
  }
  MusicInfo info{};
  uint32_t duration = 7;
  // Seven rows make tracks 1 to 7, so 8 is the first number past the end and 0 lies before the
  // start.
  EXPECT_EQ(DervoGetMusicAttribution(handle, 8, &info), 0u) << "no track 8";
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
  EXPECT_EQ(DervoGetMusicInfo(handle, 0, &info), -1) << "no track 0";
  EXPECT_EQ(DervoGetMusicDuration(handle, 8, &duration), 0u);
  // The preset 7 survives a failed call.
  EXPECT_EQ(duration, 7u);
}

// Every row of the recording formats, on a disc of ten free clusters (1760
// full-rate stereo frames of 424 bytes): the same room in every format,
// counted in full-rate frames or in bytes, except where the mono byte is 2,
// which leaves the figures in the format's own frames.
TEST_F(Info, EachRecordingModeReportsItsParametersAndTheRoomLeft) {
  // 1760 frames of 424 bytes are 746240 bytes. With mono byte 2 a frame has 212 bytes, so the same
  // room is 3520 frames, and the byte figure is that same 3520. The bit rate is in bits per second
  // here, not in kbps as in MusicInfo.
  struct Row {
    uint8_t formatCode, mono;
    const char* codec;
    uint32_t channels, bitRate;
    int32_t frames, bytes;
  } rows[] = {
      {0x90, 0, "VX1", 2, 292000, 1760, 746240}, {0x90, 1, "VX1", 1, 146000, 1760, 746240},
      {0x90, 2, "VX1", 1, 146000, 3520, 3520},   {0x92, 0, "VX3", 2, 132000, 1760, 746240},
      {0x92, 1, "VX3", 1, 132000, 1760, 746240}, {0x93, 0, "VX3", 2, 66000, 1760, 746240},
      {0x93, 1, "VX3", 1, 66000, 1760, 746240},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "format " << std::hex << int{row.formatCode} << " mono " << int{row.mono});
    RecorderState state = sim::DemoState();
    state.disc.tracks.clear();
    // A cluster holds 176 full-rate stereo frames.
    state.disc.capacityFrames = 10 * 176;
    // 0xBEEF is an arbitrary mode word that must come back unchanged.
    state.recordingMode = {row.formatCode, row.mono, 0xBEEF};
    Open(state);
    char codec[4] = {'?', '?', '?', '?'};
    uint32_t channels = 0, bitRate = 0;
    uint16_t modeWord = 0;
    ASSERT_EQ(DervoGetRecordingParameters(handle, codec, &channels, &bitRate, &modeWord), 1u);
    // Comparing four bytes takes in the terminating zero, which has to replace the last '?'.
    EXPECT_EQ(std::string(codec, 4), std::string(row.codec, 4));
    EXPECT_EQ(channels, row.channels);
    EXPECT_EQ(bitRate, row.bitRate);
    EXPECT_EQ(modeWord, 0xBEEF);
    // The second argument picks the unit: 0 for frames, 1 for bytes.
    EXPECT_EQ(DervoFileSpace(handle, 0), row.frames);
    EXPECT_EQ(DervoFileSpace(handle, 1), row.bytes);
    DeviceInfo info;
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(DervoGetDeviceInfo(handle, &info), 1u);
    EXPECT_EQ(info.discSpace, static_cast<uint32_t>(row.bytes)) << "nothing recorded: the whole disc is free";
    EXPECT_EQ(info.freeSpace, static_cast<uint32_t>(row.bytes));
    for (uint32_t word : info.reserved) EXPECT_EQ(word, 0xA5A5A5A5u);
  }
}

// The demo disc: its capacity, and the room its twelve tracks leave.
TEST_F(Info, TheSpaceFiguresAreTheDiscsClusters) {
  Open();
  const RecorderState state = ReadBack();
  // The expected figures come from the simulator's own cluster arithmetic on the disc read back,
  // so they follow the demo disc if its tracks change.
  const uint64_t capacity = sim::CapacityClusters(state.disc) * sim::kClusterBytes;
  const uint64_t free = capacity - sim::UsedClusters(state.disc) * sim::kClusterBytes;
  DeviceInfo info{};
  ASSERT_EQ(DervoGetDeviceInfo(handle, &info), 1u);
  EXPECT_EQ(info.discSpace, capacity);
  EXPECT_EQ(info.freeSpace, free);
  EXPECT_EQ(DervoFileSpace(handle, 1), static_cast<int32_t>(free));
  EXPECT_EQ(DervoFileSpace(handle, 0), static_cast<int32_t>(free / 424));
}

// The simulator counts tracks from 0 and the export from 1. Positions convert as seconds plus
// left-over frames: frame 86 is where second 1 begins, hence 1000 ms and not 998. An unknown
// status byte is passed on as it is.
TEST_F(Info, PlayPositionAndOperatingStatus) {
  struct Case {
    const char* what;
    sim::Playback playback;
    uint32_t track, positionMs;
  } cases[] = {
      {"stopped at the start", {0, 0, sim::kModeStopped}, 1, 0},
      // 1 min, 2 s and 43 frames of 512 samples
      {"playing track 2", {1, 62 * 44100 / 512 + 43, sim::kModePlaying}, 2, 62499},
      {"paused in the last track", {11, 86, sim::kModePaused}, 12, 1000},
      {"recording", {3, 5, sim::kModeRecording}, 4, 58},
      {"a status byte the library does not know", {0, 0, 0xE7}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecorderState state = sim::DemoState();
    state.playback = c.playback;
    Open(state);
    uint32_t track = 0, positionMs = 0;
    ASSERT_EQ(DervoGetPlayCounter(handle, &track, &positionMs), 1u);
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(positionMs, c.positionMs);
    uint8_t status = 0x55;
    ASSERT_EQ(DervoGetDiscOperatingModeStatus(handle, &status), 1u);
    EXPECT_EQ(status, c.playback.status);
  }
}

// No recorder is asked; the size a host file takes on one.
TEST_F(Info, FileSizeOnTheRecorder) {
  // The VX1 and PCM figures fit a 16-byte deduction: 1000 gives 984, and 16128 gives 16112, which
  // is 38 frames of 424 bytes. For 1000000 the remaining 999984 goes up to 63 blocks of 16112,
  // 1015056. Codec names are case-sensitive.
  struct Case {
    const char* codec;
    uint32_t kbps, fileSize;
    int32_t size;
  } cases[] = {
      {"VX1", 292, 16128, 16112}, {"VX1", 0, 1000000, 1015056},   {"VX3", 132, 1000000, 999936},
      {"VX3", 105, 32257, 48336}, {"VX3", 0x10042, 16145, 32256}, {"PCM", 0, 1000, 984},
      {"VX3", 292, 1000, -1},     {"vx1", 292, 1000, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DervoCalcFileSizeOnDervo(c.fileSize, 0, c.codec, 0, c.kbps), c.size) << c.codec << " " << c.kbps;
    // Even the -1 for an unsupported codec or rate sets no error.
    EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
  }
}

}  // namespace
}  // namespace dervo::integration
