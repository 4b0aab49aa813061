/* SPDX-License-Identifier: MIT */
// The disc as one document: read once from the recorder into plain values,
// and its JSON form (what `dervo --json info` prints and the page's API gives).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "app/recorder.h"

namespace dervo::app {

struct TrackReport {
  uint32_t number = 0;    // from 1
  std::string title;      // half-width, UTF-8
  std::string fullTitle;  // full-width, UTF-8, as the recorder shows it (FullWidthForm)
  std::string codec;      // "VX1" or "VX3"
  uint32_t kbps = 0;
  bool halfRate = false;
  uint32_t durationMs = 0;
  uint32_t bytes = 0;
  uint32_t attribute = 0;
};

// A space figure of the disc: the recording time it stands for in the disc's
// recording format, and its bytes when the format is one the library knows.
struct Space {
  uint64_t ms = 0;
  std::optional<uint32_t> bytes;
};

struct DiscReport {
  std::string device;
  std::string title;      // half-width, UTF-8
  std::string fullTitle;  // full-width, UTF-8, as the recorder shows it (FullWidthForm)
  std::string codec;      // recording format; empty when the library does not know it
  uint32_t channels = 0;
  uint32_t bitRate = 0;  // bit/s
  Space discSpace;
  Space freeSpace;
  bool writeProtected = false;
  std::string deviceText;
  std::vector<TrackReport> tracks;
};

// The bytes one frame of recording (512 samples at 44.1 kHz) takes in a
// format, 0 for a format the library does not know.
uint32_t BytesPerFrame(const std::string& codec, uint32_t channels, uint32_t bitRate);
// A space figure as the library reports it (bytes, or frames for an unknown
// format) turned into time and bytes.
Space SpaceOf(uint32_t figure, uint32_t bytesPerFrame);

// The disc's recording format in words, as RecordingWords gives them ("VX1,
// stereo, 292 kbit/s"); "" when the library does not know the format.
std::string RecordingWordsOf(const DiscReport& report);

// Everything on the disc in `recorder`: titles of both widths, the recording
// format, the space, the protection, the device text and every track. Throws
// a Failure naming the first read that failed, or that no disc is loaded.
DiscReport ReadDisc(const Recorder& recorder);

// The document (schemaVersion kJsonSchemaVersion): every figure in the unit
// its name ends in or the same unit throughout (durationMs and duration as
// text for times, kbps for bit rates, bytes for sizes), and the recording
// format in words as "recordingWords" for whoever shows it. With `trackIds`
// (one for each track, in the tracks' order), each track ends with its "id".
Json DiscJson(const DiscReport& report, const std::vector<uint64_t>& trackIds = {});

}  // namespace dervo::app
