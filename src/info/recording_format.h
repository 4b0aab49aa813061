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

inline constexpr uint8_t kFormatFullRate = 0x90;  // "VX1"
inline constexpr uint8_t kFormatLongPlay132 = 0x92;  // "VX3" at 132 kbit/s
inline constexpr uint8_t kFormatLongPlay66 = 0x93;  // "VX3" at 66 kbit/s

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

// The row of a format code and mono byte; nullptr for a code without one.
inline const RecordingFormat* FindRecordingFormat(uint8_t formatCode, uint8_t monoByte) {
  for (const RecordingFormat& format : kRecordingFormats) {
    if (format.formatCode == formatCode && format.mono == (monoByte != 0)) return &format;
  }
  return nullptr;
}

// The format code that records a codec at a bit rate: "VX3" (compared byte for
// byte, case included) at exactly 132000 is 0x92, at any other rate 0x93;
// every other codec is 0x90.
inline uint8_t FormatCodeFor(const char* codecName, uint32_t bitRate) {
  if (std::strcmp(codecName, "VX3") != 0) return kFormatFullRate;
  return bitRate == 132000 ? kFormatLongPlay132 : kFormatLongPlay66;
}

}  // namespace dervo
