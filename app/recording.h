/* SPDX-License-Identifier: MIT */
// Recording: the formats the recorder records in, a new track started in one
// of them, and what a file takes on the recorder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/outcome.h"
#include "app/recorder.h"

namespace dervo::app {

// A format a track is recorded in: the codec ("VX1" or "VX3"), 1 or 2
// channels, and the bit rate.
struct RecordingFormat {
  std::string codec;
  uint32_t channels = 2;
  uint32_t kbps = 0;
};

// The codec `text` names, any case, in capitals: "VX1" or "VX3", and with
// `pcm` (what a file may be in) "PCM" too; nothing for any other text.
std::optional<std::string> CodecNamed(const std::string& text, bool pcm);
// The codecs CodecNamed knows, for messages: "VX1 or VX3", "VX1, VX3 or PCM".
const char* CodecList(bool pcm);

// Why the recorder cannot record in `format`, "" when it can: VX1 records at
// 292 kbit/s in stereo and 146 in mono, VX3 at 132 or 66.
std::string RecordingProblem(const RecordingFormat& format);
// "VX1, stereo, 292 kbit/s".
std::string RecordingWords(const RecordingFormat& format);

// Sets the recording format and starts recording a new track; with `dryRun`
// only asks whether the recorder would. {"dryRun", "codec", "channels",
// "kbps"} and, for a track started, "track".
Outcome Record(const Recorder& recorder, const RecordingFormat& format, bool dryRun);

// Why the library cannot size a file of `codec` at `kbps` (0 when not given),
// "" when it can: VX3 takes 66, 105 or 132.
std::string FileSizeProblem(const std::string& codec, uint32_t kbps);
// The bytes a file of `fileBytes` in `codec` takes on the recorder (wrapping at
// 32 bits, as the library counts); a Failure when the library gives no size.
uint32_t FileSizeOnRecorder(uint64_t fileBytes, const std::string& codec, uint32_t kbps);

}  // namespace dervo::app
