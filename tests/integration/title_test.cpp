// SPDX-License-Identifier: MIT
// Disc and track titles and the disc's character codes through the shipped
// libraries: what the disc holds reads back as host Shift-JIS in both widths,
// and a rename changes the disc as a user expects.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "sim_recorder.h"
#include "simulator/device_text.h"

namespace dervo::integration {
namespace {

using sim::Bytes;

constexpr uint32_t kHalf = 1;
constexpr uint32_t kFull = 0;

class Titles : public SimRecorder {
 protected:
  // The demo disc with a thirteenth track, recorded and not yet titled.
  static RecorderState WithUntitledTrack() {
    RecorderState state = sim::DemoState();
    state.disc.tracks.push_back(sim::Track{sim::kFormatFullRate, 0, 860, 0, {}, {}});
    return state;
  }
  // A title through DervoGetDiscName (track 0) or DervoGetMusicTitle, in hex.
  std::string Read(uint32_t track, uint32_t halfWidth) {
    char buffer[DERVO_TITLE_BUFFER_SIZE];
    std::memset(buffer, 0x7F, sizeof buffer);
    const uint32_t read =
        track == 0 ? DervoGetDiscName(handle, buffer, halfWidth) : DervoGetMusicTitle(handle, track, buffer, halfWidth);
    if (read != 1) return "failed";
    return sim::ToHex(reinterpret_cast<const uint8_t*>(buffer), std::strlen(buffer));
  }
  // The recorder's own bytes of that title, in hex.
  std::string Stored(uint32_t track, uint32_t halfWidth) const {
    RecorderState state = ReadBack();
    return sim::ToHex(TitleOf(state, track, halfWidth));
  }
  static Bytes& TitleOf(RecorderState& state, uint32_t track, uint32_t halfWidth) {
    if (track == 0) return halfWidth != 0 ? state.disc.halfTitle : state.disc.fullTitle;
    sim::Track& t = state.disc.tracks.at(track - 1);
    return halfWidth != 0 ? t.halfTitle : t.fullTitle;
  }
};

std::string HostHex(const std::string& text) {
  return sim::ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The recorder's private codes for ASCII, katakana, Roman numerals, circled
// numbers and ideographs come back as host Shift-JIS (ASCII and katakana as
// single bytes); "LP:" is hidden.
TEST_F(Titles, EveryTitleReadsBackInBothWidths) {
  struct Case {
    uint32_t track;
    std::string half;
    const char* full;
  } cases[] = {
      {0, HostHex("Summer Drive Mix"), "BB CF 81 5B 81 45 C4 DE D7 B2 CC DE 81 45 D0 AF B8 BD"},
      {1, HostHex("Morning Light"), "D3 81 5B C6 DD B8 DE 81 45 D7 B2 C4"},
      {4, HostHex("Night Highway"), "C5 B2 C4 81 45 CA B2 B3 AA B2"},
      {6, "BB B8 D7 20 BB B8 D7", "BB B8 D7 81 40 BB B8 D7"},
      {8, HostHex("Interview #2"), "B2 DD C0 CB DE AD 81 5B 20 87 55"},
      {10, HostHex("Track 10 (Live)"), "D7 B2 CC DE 87 49"},
      {11, HostHex("Harbor Lights"), "CA 81 5B CA DE 81 5B 81 45 D7 B2 C2 87 85"},
      {13, "", ""},
  };
  Open(WithUntitledTrack());
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.track, kHalf), c.half) << "track " << c.track;
    EXPECT_EQ(Read(c.track, kFull), c.full) << "track " << c.track;
  }
  EXPECT_EQ(Read(14, kHalf), "failed");
  EXPECT_EQ(LastError(), DERVO_ERROR_REJECTED);
}

// Answers carry at most 493 data bytes: longer titles arrive in pieces. The
// host string holds at most 1792 bytes, "LP:" counted.
TEST_F(Titles, LongTitlesAreReadWhole) {
  RecorderState state = sim::DemoState();
  state.disc.halfTitle.assign(1000, 'A');
  state.disc.tracks[3].halfTitle = Bytes{'L', 'P', ':'};
  state.disc.tracks[3].halfTitle.resize(sim::kTitleMax, 'B');
  state.disc.tracks[0].fullTitle.clear();
  for (int i = 0; i < 896; ++i)
    state.disc.tracks[0].fullTitle.insert(state.disc.tracks[0].fullTitle.end(), {0xF8, 0x61});
  Open(state);
  struct Case {
    uint32_t track, halfWidth;
    char letter;
    size_t length;
  } cases[] = {{0, kHalf, 'A', 1000}, {4, kHalf, 'B', 1789}, {1, kFull, 'A', 896}};
  for (const Case& c : cases) {
    const std::string read = Read(c.track, c.halfWidth);
    EXPECT_EQ(read.size(), 3 * c.length - 1) << "track " << c.track;
    EXPECT_EQ(read, HostHex(std::string(c.length, c.letter)).substr(0, read.size())) << "track " << c.track;
  }
}

TEST_F(Titles, RenamesChangeTheDiscAndReadBack) {
  struct Case {
    const char* what;
    std::function<uint32_t(DeviceHandle)> rename;
    uint32_t track, halfWidth;
    std::string read, stored;
  } cases[] = {
      {"disc, half-width", [](DeviceHandle h) { return DervoSetDiscName(h, "Road Trip", kHalf, 0); }, 0, kHalf,
       HostHex("Road Trip"), HostHex("Road Trip")},
      {"disc, full-width", [](DeviceHandle h) { return DervoSetDiscName(h, "Road", kFull, 0); }, 0, kFull,
       "82 71 82 8F 82 81 82 84", "82 71 82 8F 82 81 82 84"},
      {"disc, half-width katakana let in", [](DeviceHandle h) { return DervoSetDiscName(h, "\xBB\xB8\xD7", kHalf, 1); },
       0, kHalf, "BB B8 D7", "BB B8 D7"},
      {"disc, half-width katakana kept out",
       [](DeviceHandle h) { return DervoSetDiscName(h, "\xBB\xB8\xD7", kHalf, 0); }, 0, kHalf, "20 20 20", "20 20 20"},
      {"a long-play track keeps its LP:", [](DeviceHandle h) { return DervoChangeMusicTitle(h, 4, "Dawn", kHalf, 0); },
       4, kHalf, HostHex("Dawn"), HostHex("LP:Dawn")},
      {"full-width katakana", [](DeviceHandle h) { return DervoChangeMusicTitle(h, 1, "\xC5\xB2\xC4", kFull, 0); }, 1,
       kFull, "83 69 83 43 83 67", "83 69 83 43 83 67"},
      {"an empty title", [](DeviceHandle h) { return DervoChangeMusicTitle(h, 2, "", kHalf, 0); }, 2, kHalf, "", ""},
      {"a write goes in front", [](DeviceHandle h) { return DervoWriteMusicTitle(h, 2, "New ", 0, kHalf, 0); }, 2,
       kHalf, HostHex("New Coastal Road"), HostHex("New Coastal Road")},
      {"a new track, long play", [](DeviceHandle h) { return DervoWriteMusicTitle(h, 13, "Take 1", 0x150, kHalf, 0); },
       13, kHalf, HostHex("Take 1"), HostHex("LP:Take 1")},
      {"no LP: in a full-width title",
       [](DeviceHandle h) { return DervoWriteMusicTitle(h, 13, "Take", 0x150, kFull, 0); }, 13, kFull,
       "82 73 82 81 82 8B 82 85", "82 73 82 81 82 8B 82 85"},
      {"a half-width track title is cut at 1785 bytes, LP: included",
       [](DeviceHandle h) { return DervoChangeMusicTitle(h, 4, std::string(1800, 'x').c_str(), kHalf, 0); }, 4, kHalf,
       HostHex(std::string(1782, 'x')), HostHex("LP:" + std::string(1782, 'x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(WithUntitledTrack());
    RecorderState before = ReadBack();
    ASSERT_EQ(c.rename(handle), 1u);
    EXPECT_EQ(LastError(), DERVO_ERROR_NONE);
    EXPECT_EQ(Read(c.track, c.halfWidth), c.read);
    EXPECT_EQ(Stored(c.track, c.halfWidth), c.stored);
    RecorderState others = ReadBack();
    TitleOf(others, c.track, c.halfWidth) = TitleOf(before, c.track, c.halfWidth);
    EXPECT_EQ(others.disc, before.disc) << "no other title changed";
  }
}

// As the header warns at the title exports: a full-width title read and
// written back unchanged is stored in other codes, and reads otherwise after.
TEST_F(Titles, AFullWidthTitleWrittenBackAsReadChangesTheDisc) {
  Open();
  const std::string recorderCodes = Stored(1, kFull);
  char title[DERVO_TITLE_BUFFER_SIZE];
  ASSERT_EQ(DervoGetMusicTitle(handle, 1, title, kFull), 1u);
  EXPECT_EQ(Read(1, kFull), "D3 81 5B C6 DD B8 DE 81 45 D7 B2 C4") << "ﾓーﾆﾝｸﾞ・ﾗｲﾄ: half-width kana";
  ASSERT_EQ(DervoChangeMusicTitle(handle, 1, title, kFull, 0), 1u);
  EXPECT_NE(Stored(1, kFull), recorderCodes) << "the disc changed";
  EXPECT_EQ(Read(1, kFull), "83 82 81 5B 83 6A 83 93 83 4F 81 45 83 89 83 43 83 67")
      << "モーニング・ライト, full-width";
}

// A title longer than one command's 256 bytes goes in pieces; a recorder that
// takes less than a piece asks for the rest of it.
TEST_F(Titles, LongTitlesAreWrittenInPieces) {
  for (uint32_t writeChunk : {0u, 100u}) {
    SCOPED_TRACE(testing::Message() << "the recorder takes " << writeChunk << " bytes a command (0: all)");
    RecorderState state = sim::DemoState();
    state.disc.halfTitle.assign(1000, 'A');
    state.knobs.writeChunk = writeChunk;
    Open(state);
    const std::string title(600, 'z');
    ASSERT_EQ(DervoSetDiscName(handle, title.c_str(), kHalf, 0), 1u);
    EXPECT_EQ(Stored(0, kHalf), HostHex(title));
    EXPECT_EQ(Read(0, kHalf), HostHex(title));
  }
}

// A recorder that takes a title a byte a command makes no progress: the
// rename fails at its first piece, and the list is closed.
TEST_F(Titles, ARecorderTakingTitlesAByteACommandFailsTheRename) {
  RecorderState state = sim::DemoState();
  state.knobs.writeChunk = 1;
  Open(state);
  const std::string before = Stored(2, kHalf);
  EXPECT_EQ(DervoChangeMusicTitle(handle, 2, "Sunset", kHalf, 0), 0u);
  EXPECT_EQ(DervoGetLastError(), DERVO_ERROR_NONE) << "the close went through";
  EXPECT_NE(Stored(2, kHalf), HostHex("Sunset"));
  EXPECT_NE(Stored(2, kHalf), before) << "the first piece's byte was taken";
}

TEST_F(Titles, CharacterCodes) {
  RecorderState state = sim::DemoState();
  state.disc.fullCharacterCode.reset();
  Open(state);
  uint8_t code = 0;
  ASSERT_EQ(DervoGetCharacterCode(handle, &code, kHalf), 1u);
  EXPECT_EQ(code, 0x01);
  ASSERT_EQ(DervoGetCharacterCode(handle, &code, kFull), 1u);
  EXPECT_EQ(code, 0xFF) << "the entry holds none";

  ASSERT_EQ(DervoPutCharacterCode(handle, 0x1234, kHalf), 1u);
  ASSERT_EQ(DervoPutCharacterCode(handle, 0x80, kFull), 1u);
  EXPECT_EQ(ReadBack().disc.halfCharacterCode, 0x34) << "the low byte";
  EXPECT_EQ(ReadBack().disc.fullCharacterCode, 0x80);
  ASSERT_EQ(DervoGetCharacterCode(handle, &code, kHalf), 1u);
  EXPECT_EQ(code, 0x34);
  ASSERT_EQ(DervoGetCharacterCode(handle, &code, kFull), 1u);
  EXPECT_EQ(code, 0x80);
  EXPECT_EQ(ReadBack().disc.halfTitle, sim::DemoState().disc.halfTitle) << "the title beside it stays";
}

}  // namespace
}  // namespace dervo::integration
