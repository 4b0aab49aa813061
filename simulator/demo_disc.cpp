// SPDX-License-Identifier: MIT
#include "simulator/demo_disc.h"

#include <stdexcept>

#include "simulator/device_text.h"

namespace dervo::sim {
namespace {

// A length is given as whole minutes and seconds plus leftover sound frames of 512 samples, about
// 86 to the second at 44100 Hz.
struct DemoTrack {
  uint8_t formatCode;
  uint8_t mono;
  uint32_t minutes, seconds, frames;
  const char* half;
  const char* full;
};

// Row order is track order. Each title must be encodable in its column's width, or building the
// state throws.
constexpr DemoTrack kTracks[] = {
    {kFormatFullRate, 0, 4, 12, 10, "Morning Light", "モーニング・ライト"},
    {kFormatFullRate, 0, 3, 47, 52, "Coastal Road", "コースタル・ロード"},
    {kFormatFullRate, 1, 2, 58, 3, "Radio Days (mono)", "ラジオ・デイズ（モノ）"},
    {kFormatLongPlay132, 0, 5, 21, 40, "LP:Night Highway", "ナイト・ハイウェイ"},
    {kFormatLongPlay66, 0, 6, 5, 17, "LP:Sleepy Town", "スリーピー・タウン"},
    {kFormatFullRate, 0, 3, 33, 66, "ｻｸﾗ ｻｸﾗ", "サクラ　サクラ"},
    {kFormatLongPlay132, 0, 4, 44, 21, "LP:Blue Signal", "ブルー・シグナル★"},
    {kFormatFullRate, 1, 3, 5, 8, "Interview #2", "インタビュー Ⅱ"},
    {kFormatLongPlay66, 1, 7, 30, 80, "LP:Rain Walk", "レイン・ウォーク♪"},
    {kFormatFullRate, 0, 4, 1, 5, "Track 10 (Live)", "ライブ⑩"},
    {kFormatLongPlay132, 0, 3, 58, 33, "LP:Harbor Lights", "ハーバー・ライツ㊤"},
    {kFormatLongPlay66, 0, 5, 15, 0, "LP:Good Night", "グッド・ナイト"},
};

// Turns a missing device code into an exception, so a bad table entry stops DemoState instead of
// leaving a title blank or cut.
Bytes Encode(const char* text, TitleWidth width) {
  auto bytes = EncodeDeviceText(text, width);
  if (!bytes) throw std::logic_error(std::string("demo title has no device code: ") + text);
  return *bytes;
}

}  // namespace

// Builds a fresh state on each call; whatever is not assigned here keeps RecorderState's defaults.
RecorderState DemoState() {
  RecorderState state;
  state.disc.halfTitle = Encode("Summer Drive Mix", TitleWidth::kHalf);
  state.disc.fullTitle = Encode("サマー・ドライブ・ミックス", TitleWidth::kFull);
  // With both codes set, a character code read answers 80 01 for the half-width entry and 80 02
  // for the full-width one; an empty code reads as 00 00.
  state.disc.halfCharacterCode = 0x01;
  state.disc.fullCharacterCode = 0x02;
  for (const DemoTrack& t : kTracks) {
    Track track;
    track.formatCode = t.formatCode;
    track.mono = t.mono;
    // Multiplying before dividing keeps the fraction of 44100 / 512: 4:12 is 252 s, giving 21705
    // frames, plus 10 makes 21715. Dividing first would give 252 * 86 = 21672, 33 frames short
    // before the 10 are added.
    track.frames = (t.minutes * 60 + t.seconds) * 44100 / 512 + t.frames;
    track.halfTitle = Encode(t.half, TitleWidth::kHalf);
    track.fullTitle = Encode(t.full, TitleWidth::kFull);
    state.disc.tracks.push_back(track);
  }
  // Index 9 is the tenth row of kTracks, so a row inserted or moved ahead of it would put the
  // attribute on another track.
  state.disc.tracks[9].attribute = 0x01;  // the live recording carries the attribute bit
  state.deviceText = Encode("DERVO SIM-1 Portable Disc Recorder", TitleWidth::kHalf);
  return state;
}

}  // namespace dervo::sim
