/* SPDX-License-Identifier: MIT */
// The state of a simulated recorder and of the disc in it: everything a disc
// file holds, and the arithmetic of disc space.
//
// Times are counted in frames of 512 samples at 44100 Hz. Space is allocated
// on the disc in clusters, as on a real disc: every track takes whole
// clusters, so dividing a track can take one cluster more and combining two
// can give one back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dervo::sim {

using Bytes = std::vector<uint8_t>;

// Recording formats: the format code, and beside it a mono byte (0 stereo).
inline constexpr uint8_t kFormatFullRate = 0x90;     // "VX1", 424 bytes a frame in stereo, 212 in mono
inline constexpr uint8_t kFormatLongPlay132 = 0x92;  // "VX3" at 132 kbit/s, 212 bytes a frame
inline constexpr uint8_t kFormatLongPlay66 = 0x93;   // "VX3" at 66 kbit/s, 106 bytes a frame

// The operating-mode status byte the simulated recorder reports.
inline constexpr uint8_t kModeStopped = 0x00;
inline constexpr uint8_t kModePlaying = 0x01;
inline constexpr uint8_t kModePaused = 0x02;  // after a search: at the start of a track, ready to play
inline constexpr uint8_t kModeRecording = 0x03;
inline constexpr uint8_t kModeNoDisc = 0x04;

inline constexpr uint32_t kFullRateFrameBytes = 424;
inline constexpr uint32_t kClusterBytes = 176 * kFullRateFrameBytes;
// An 80-minute disc, in full-rate stereo frames.
inline constexpr uint32_t kDisc80Minutes = 80u * 60u * 44100u / 512u;
// The recorder's title store holds at most this many bytes a title.
inline constexpr size_t kTitleMax = 1793;
// The manufacturer text must leave the identifier descriptor within one answer.
inline constexpr size_t kDeviceTextMax = 456;
inline constexpr size_t kTrackMax = 0xFFFE;  // index FF FF names no track

struct Track {
  uint8_t formatCode = kFormatFullRate;
  uint8_t mono = 0;
  uint32_t frames = 0;    // length
  uint8_t attribute = 0;  // the entry's byte at address 0x08
  Bytes halfTitle;        // the recorder's own bytes, no terminator
  Bytes fullTitle;
  bool operator==(const Track&) const = default;
};

struct Disc {
  bool loaded = true;
  bool writeProtected = false;
  uint32_t capacityFrames = kDisc80Minutes;  // in full-rate stereo frames
  Bytes halfTitle;
  Bytes fullTitle;
  std::optional<uint8_t> halfCharacterCode;  // entry 0 of the disc-title list
  std::optional<uint8_t> fullCharacterCode;  // entry 1
  std::vector<Track> tracks;
  bool operator==(const Disc&) const = default;
};

struct RecordingMode {
  uint8_t formatCode = kFormatFullRate;
  uint8_t mono = 0;
  uint16_t modeWord = 0;
  bool operator==(const RecordingMode&) const = default;
};

struct Playback {
  uint16_t track = 0;   // index, from 0
  uint32_t frames = 0;  // position within the track
  uint8_t status = kModeStopped;
  bool operator==(const Playback&) const = default;
};

// What the Vcom channel does with what it is sent.
enum class VcomMode { kEcho, kSilent, kFail };

// One-shot faults: each fires once and is then cleared.
struct Faults {
  uint32_t failTransfer = 0;     // the k-th control transfer from now fails (0: none)
  bool rejectNext = false;       // the next command is answered REJECTED, not carried out
  bool wrongLengthNext = false;  // the next answer carries one byte too many (the command is carried out)
  bool staleAnswer = false;      // an answer is left waiting, as if an earlier one had not been read
  bool operator==(const Faults&) const = default;
};

struct Knobs {
  bool strict = false;          // reads of a descriptor that is not open are REJECTED
  uint32_t latencyPolls = 0;    // status polls answered "nothing ready" after each command
  uint32_t latencyMs = 0;       // ... and for this long after each command
  uint32_t interimAnswers = 0;  // INTERIM answers before each final one
  uint32_t writeChunk = 0;      // a title write takes at most this many bytes a command (0: all)
  bool playClock = false;       // the play position runs on in real time while playing (else it stands)
  bool unplugged = false;       // every control transfer fails, as with a recorder pulled out (not one-shot)
  VcomMode vcom = VcomMode::kEcho;
  Faults faults;
  bool operator==(const Knobs&) const = default;
};

struct RecorderState {
  bool powerOn = true;
  Disc disc;
  RecordingMode recordingMode;
  Playback playback;
  Bytes deviceText;              // the manufacturer text of the identifier descriptor
  uint32_t recordSeconds = 180;  // how long a new recording runs (cut to the free space)
  Knobs knobs;                   // as the disc file sets them
  bool operator==(const RecorderState&) const = default;
};

// Bytes a frame of a format takes; 0 for a code that is no recording format.
uint32_t BytesPerFrame(uint8_t formatCode, uint8_t mono);
bool IsRecordingFormat(uint8_t formatCode);

uint64_t TrackClusters(const Track& track);
uint64_t UsedClusters(const Disc& disc);
uint64_t CapacityClusters(const Disc& disc);

// What a track list adds up to: the clusters its tracks take and the frames
// they last. Kept beside a list as it changes, it spares a sum over the disc.
struct TrackTotals {
  uint64_t clusters = 0;
  uint64_t frames = 0;
  void Add(const Track& track) {
    clusters += TrackClusters(track);
    frames += track.frames;
  }
  void Remove(const Track& track) {
    clusters -= TrackClusters(track);
    frames -= track.frames;
  }
  bool operator==(const TrackTotals&) const = default;
};
TrackTotals Totals(const Disc& disc);

// Free space and capacity as frames of the recording mode: how long one could
// still record, and how long the disc holds, in that mode. `usedClusters` as
// the disc's tracks take (UsedClusters).
uint32_t FreeFrames(const Disc& disc, uint64_t usedClusters, const RecordingMode& mode);
uint32_t FreeFrames(const Disc& disc, const RecordingMode& mode);
uint32_t CapacityFramesInMode(const Disc& disc, const RecordingMode& mode);
// Frames of a format that fit in the free clusters.
uint32_t FramesThatFit(const Disc& disc, uint64_t usedClusters, uint8_t formatCode, uint8_t mono);
uint32_t FramesThatFit(const Disc& disc, uint8_t formatCode, uint8_t mono);

// A frame count as a time: whole seconds and the frames left over (0 to 86),
// the inverse of seconds * 44100 / 512 + frames.
struct SplitTime {
  uint32_t seconds;
  uint32_t frames;
};
SplitTime SplitFrames(uint32_t frames);
// Milliseconds to frames, rounding down.
uint32_t MsToFrames(uint64_t ms);

}  // namespace dervo::sim
