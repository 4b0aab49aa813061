// SPDX-License-Identifier: MIT
#include "simulator/state.h"

namespace dervo::sim {

// Derives disc space and times from frame counts, with BytesPerFrame as the base of the space
// sums. Tracks round up to whole clusters while capacity and fitting frames round down, so a
// result never promises space the disc lacks. Products are widened to 64 bits before they are
// divided.
bool IsRecordingFormat(uint8_t formatCode) {
  return formatCode == kFormatFullRate || formatCode == kFormatLongPlay132 || formatCode == kFormatLongPlay66;
}

// Mono halves the full-rate size only; the long-play sizes ignore it.
uint32_t BytesPerFrame(uint8_t formatCode, uint8_t mono) {
  switch (formatCode) {
    case kFormatFullRate:
      return mono == 0 ? 424 : 212;
    case kFormatLongPlay132:
      return 212;
    case kFormatLongPlay66:
      return 106;
    default:
      return 0;
  }
}

uint64_t TrackClusters(const Track& track) {
  const uint64_t bytes = uint64_t{track.frames} * BytesPerFrame(track.formatCode, track.mono);
  // Rounds up: 176 full-rate stereo frames fill one cluster, 177 take two, and an empty track
  // takes none.
  return (bytes + kClusterBytes - 1) / kClusterBytes;
}

uint64_t UsedClusters(const Disc& disc) { return Totals(disc).clusters; }

TrackTotals Totals(const Disc& disc) {
  TrackTotals totals;
  for (const Track& track : disc.tracks) totals.Add(track);
  return totals;
}

uint64_t CapacityClusters(const Disc& disc) {
  // Rounds down: the default 413437 frames give 2349 clusters.
  return uint64_t{disc.capacityFrames} * kFullRateFrameBytes / kClusterBytes;
}

uint32_t FramesThatFit(const Disc& disc, uint8_t formatCode, uint8_t mono) {
  return FramesThatFit(disc, UsedClusters(disc), formatCode, mono);
}

// Takes the used clusters from the caller, so a kept total saves walking the track list.
uint32_t FramesThatFit(const Disc& disc, uint64_t used, uint8_t formatCode, uint8_t mono) {
  const uint64_t capacity = CapacityClusters(disc);
  const uint32_t perFrame = BytesPerFrame(formatCode, mono);
  // Without the first test, the unsigned subtraction below would wrap on an overfull disc.
  if (used >= capacity || perFrame == 0) return 0;
  return static_cast<uint32_t>((capacity - used) * kClusterBytes / perFrame);
}

uint32_t FreeFrames(const Disc& disc, uint64_t usedClusters, const RecordingMode& mode) {
  return FramesThatFit(disc, usedClusters, mode.formatCode, mode.mono);
}

uint32_t FreeFrames(const Disc& disc, const RecordingMode& mode) { return FreeFrames(disc, UsedClusters(disc), mode); }

// Counts whole clusters, so the default disc gives 413424 full-rate stereo frames, not 413437.
uint32_t CapacityFramesInMode(const Disc& disc, const RecordingMode& mode) {
  const uint32_t perFrame = BytesPerFrame(mode.formatCode, mode.mono);
  if (perFrame == 0) return 0;
  return static_cast<uint32_t>(CapacityClusters(disc) * kClusterBytes / perFrame);
}

// The division is only a first guess, as each second starts at a rounded-down frame: 86 frames
// guess 0 seconds, but second 1 starts at frame 86, so the result is 1 s and 0 frames.
SplitTime SplitFrames(uint32_t frames) {
  // The recorder's times count whole seconds, then frames into the next one.
  uint64_t seconds = uint64_t{frames} * 512 / 44100;
  while ((seconds + 1) * 44100 / 512 <= frames) ++seconds;
  while (seconds > 0 && seconds * 44100 / 512 > frames) --seconds;
  return {static_cast<uint32_t>(seconds), static_cast<uint32_t>(frames - seconds * 44100 / 512)};
}

// Multiplies first to keep precision: 1000 ms give 86 frames.
uint32_t MsToFrames(uint64_t ms) { return static_cast<uint32_t>(ms * 44100 / 512000); }

}  // namespace dervo::sim
