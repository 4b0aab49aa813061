// SPDX-License-Identifier: MIT
#include "long_disc.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "simulator/device_text.h"

namespace dervo::bench {
namespace {

sim::Bytes Encode(const std::string& text, sim::TitleWidth width) {
  return sim::EncodeDeviceText(text, width).value_or(sim::Bytes{});
}

}  // namespace

sim::RecorderState LongDisc(uint32_t heldPolls, size_t tracks) {
  constexpr size_t kPer80Minutes = kLongDiscTracks;
  sim::RecorderState state;
  state.disc.capacityFrames =
      static_cast<uint32_t>(sim::kDisc80Minutes * std::max<size_t>(1, (tracks + kPer80Minutes - 1) / kPer80Minutes));
  state.disc.halfTitle = Encode("Two Hundred Fifty-Four: the Long Play Collection, Vol. 1", sim::TitleWidth::kHalf);
  state.disc.fullTitle = Encode("ロング・プレイ・コレクション　二百五十四曲", sim::TitleWidth::kFull);
  state.deviceText = Encode("DERVO SIM-1 Portable Disc Recorder", sim::TitleWidth::kHalf);
  const uint8_t formats[] = {sim::kFormatLongPlay66, sim::kFormatLongPlay132, sim::kFormatFullRate};
  state.disc.tracks.reserve(tracks);
  for (size_t i = 0; i < tracks; ++i) {
    sim::Track track;
    track.formatCode = formats[i % 3];
    track.frames = static_cast<uint32_t>((15 + i % 11) * 44100 / 512 + i % 80);
    char half[64], full[96];
    std::snprintf(half, sizeof half, "%sTrack %03zu Morning Light",
                  track.formatCode == sim::kFormatFullRate ? "" : "LP:", i + 1);
    std::snprintf(full, sizeof full, "トラック%03zu　モーニング・ライト", i + 1);
    track.halfTitle = Encode(half, sim::TitleWidth::kHalf);
    track.fullTitle = Encode(full, sim::TitleWidth::kFull);
    state.disc.tracks.push_back(track);
  }
  state.knobs.latencyPolls = heldPolls;
  return state;
}

}  // namespace dervo::bench
