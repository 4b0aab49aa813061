/* SPDX-License-Identifier: MIT */
// The recorder's recording formats: one table that the disc-space, track,
// file-size and recording set-up commands all read.
//
// The recorder reports a format code and, beside it, a mono byte (0 stereo,
// anything else mono). A frame is 512 samples at 44100 Hz; bytesPerFrame turns
// a count of frames into bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace dervo {

inline constexpr uint8_t kFormatFullRate = 0x90;     // "VX1"
inline constexpr uint8_t kFormatLongPlay132 = 0x92;  // "VX3" at 132 kbit/s
inline constexpr uint8_t kFormatLongPlay66 = 0x93;   // "VX3" at 66 kbit/s

struct RecordingFormat {
  uint8_t formatCode;
  bool mono;
  char codecName[4];  // three letters and the terminating zero
  uint32_t channels;
  uint32_t bitRate;   // bit/s
  uint16_t kbps;      // kbit/s, as a track reports it
  uint16_t halfRate;  // 1 for the half bit rates
  uint32_t bytesPerFrame;
};

inline constexpr RecordingFormat kRecordingFormats[] = {
    {kFormatFullRate, false, "VX1", 2, 292000, 292, 0, 424},
    {kFormatFullRate, true, "VX1", 1, 146000, 146, 1, 212},
    {kFormatLongPlay132, false, "VX3", 2, 132000, 132, 0, 212},
    {kFormatLongPlay132, true, "VX3", 1, 132000, 132, 0, 212},
    {kFormatLongPlay66, false, "VX3", 2, 66000, 66, 1, 106},
    {kFormatLongPlay66, true, "VX3", 1, 66000, 66, 1, 106},
};

// Free space counted in frames is counted in frames of full-rate stereo.
inline constexpr uint32_t kFullRateStereoBytesPerFrame = kRecordingFormats[0].bytesPerFrame;
static_assert(kRecordingFormats[0].formatCode == kFormatFullRate && !kRecordingFormats[0].mono);

// The row of a format code and mono byte; nullptr for a code without one.
inline const RecordingFormat* FindRecordingFormat(uint8_t formatCode, uint8_t monoByte) {
  for (const RecordingFormat& format : kRecordingFormats) {
    if (format.formatCode == formatCode && format.mono == (monoByte != 0)) return &format;
  }
  return nullptr;
}

// The row the disc-space figures are scaled by. The recorder's space figures
// know full-rate mono only by the mono byte 1: a larger mono byte there, like
// a code without a row, leaves them in frames (nullptr).
inline const RecordingFormat* FindSpaceFormat(uint8_t formatCode, uint8_t monoByte) {
  if (formatCode == kFormatFullRate && monoByte > 1) return nullptr;
  return FindRecordingFormat(formatCode, monoByte);
}

// The row a track's format code and mono byte stand for; a track whose code
// has no row (0x91, say) is long-play at 66 kbit/s.
inline const RecordingFormat& FindTrackFormat(uint8_t formatCode, uint8_t monoByte) {
  const RecordingFormat* format = FindRecordingFormat(formatCode, monoByte);
  return format != nullptr ? *format : *FindRecordingFormat(kFormatLongPlay66, monoByte);
}

// Bytes per frame of a track by the codec name (4 bytes) and kbit/s its
// record reports; a pair without a row counts as long-play at 66 kbit/s.
inline uint32_t TrackBytesPerFrame(const char* codecName, uint16_t kbps) {
  for (const RecordingFormat& format : kRecordingFormats) {
    if (std::memcmp(format.codecName, codecName, sizeof format.codecName) == 0 && format.kbps == kbps)
      return format.bytesPerFrame;
  }
  return FindTrackFormat(kFormatLongPlay66, 0).bytesPerFrame;
}

// The format code that records a codec at a bit rate: "VX3" (compared byte for
// byte, case included) at exactly 132000 is 0x92, at any other rate 0x93;
// every other codec is 0x90.
inline uint8_t FormatCodeFor(const char* codecName, uint32_t bitRate) {
  if (std::strcmp(codecName, "VX3") != 0) return kFormatFullRate;
  return bitRate == 132000 ? kFormatLongPlay132 : kFormatLongPlay66;
}

// A host audio file goes to the recorder in blocks of payload + 16 bytes, each
// of which, whole or short, takes `payload` bytes there. Long-play files come
// at 105 kbit/s too, a rate the recorder itself does not record at.
struct FileBlock {
  char codecName[4];
  uint16_t kbps;  // 0: any rate
  uint32_t payload;
};

inline constexpr uint32_t kFileBlockOverhead = 16;

inline constexpr FileBlock kFileBlocks[] = {
    {"VX3", 66, 16128},
    {"VX3", 105, 16112},
    {"VX3", 132, 16128},
    {"VX1", 0, 16112},
};

// The block of a codec name (a whole zero-terminated string, case included)
// at a rate in kbit/s; nullptr when the recorder takes no such file.
inline const FileBlock* FindFileBlock(const char* codecName, uint16_t kbps) {
  for (const FileBlock& block : kFileBlocks) {
    if (std::strcmp(block.codecName, codecName) == 0 && (block.kbps == 0 || block.kbps == kbps)) return &block;
  }
  return nullptr;
}

}  // namespace dervo
