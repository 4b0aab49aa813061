// SPDX-License-Identifier: MIT
#include "app/recording.h"

#include <algorithm>
#include <cctype>

#include "DervoAPI.h"
#include "app/failure.h"

namespace dervo::app {

// Case does not matter in the input, but the result is upper case: "vx3" gives "VX3". PCM is taken
// only when `pcm` is set; any other name gives nothing.
std::optional<std::string> CodecNamed(const std::string& text, bool pcm) {
  std::string codec = text;
  std::transform(codec.begin(), codec.end(), codec.begin(), [](unsigned char c) { return std::toupper(c); });
  if (codec == "VX1" || codec == "VX3" || (pcm && codec == "PCM")) return codec;
  return std::nullopt;
}

const char* CodecList(bool pcm) { return pcm ? "VX1, VX3 or PCM" : "VX1 or VX3"; }

// Returns "" when no problem is found. Every codec but VX1 is held to the VX3 rates, and there the
// channels are not looked at; for VX1 any channel count but 1 is judged as stereo.
std::string RecordingProblem(const RecordingFormat& format) {
  if (format.codec == "VX1") {
    const uint32_t expected = format.channels == 1 ? 146 : 292;
    if (format.kbps != expected) {
      return "VX1 records at 292 kbit/s in stereo (--channels 2) and 146 kbit/s in mono (--channels 1)";
    }
  } else if (format.kbps != 132 && format.kbps != 66) {
    return "VX3 records at 132 or 66 kbit/s, not " + std::to_string(format.kbps);
  }
  return "";
}

std::string RecordingWords(const RecordingFormat& format) {
  return format.codec + ", " + (format.channels == 1 ? "mono" : "stereo") + ", " + std::to_string(format.kbps) +
         " kbit/s";
}

Outcome Record(const Recorder& recorder, const RecordingFormat& format, bool dryRun) {
  const DeviceHandle h = recorder.handle();
  const int32_t control = ControlOf(dryRun);
  const std::string words = RecordingWords(format);
  // The format goes first: a refusal throws here, before a new track is asked for. The rate is
  // passed in bit/s, so 292 kbit/s becomes 292000. In a dry run both calls carry control 0.
  recorder.CheckChange(
      DervoConfigureDestinationPlug(h, format.codec.c_str(), format.channels, static_cast<int32_t>(format.kbps * 1000),
                                    0, control) == DERVO_S_OK,
      std::string(dryRun ? "ask about recording in " : "set the recording format to ") + words);
  uint32_t newTrack = 0;
  recorder.CheckChange(DervoRecordNewTrack(h, 0, &newTrack, control) == DERVO_S_OK,
                       dryRun ? "ask about recording a new track" : "start recording a new track");
  Outcome outcome = Judged(dryRun, "Recording track " + std::to_string(newTrack) + " (" + words + ").",
                           "record a new track in " + words);
  outcome.json.Set("codec", format.codec).Set("channels", format.channels).Set("kbps", format.kbps);
  if (!dryRun) outcome.json.Set("track", newTrack);  // an inquiry's answer names no track
  return outcome;
}

// Takes 105 for VX3, which RecordingProblem refuses for a recording; other codecs pass with any
// rate.
std::string FileSizeProblem(const std::string& codec, uint32_t kbps) {
  if (codec == "VX3" && kbps != 66 && kbps != 105 && kbps != 132) return "for VX3 give --kbps 66, 105 or 132";
  return "";
}

uint32_t FileSizeOnRecorder(uint64_t fileBytes, const std::string& codec, uint32_t kbps) {
  const int32_t result = DervoCalcFileSizeOnDervo(static_cast<uint32_t>(fileBytes), 0, codec.c_str(), 0, kbps);
  // Only -1 counts as failure. Other negative results are sizes above 2147483647: 3000000000 bytes
  // come back as -1294967296, and the cast at the return restores them.
  if (result == -1) {
    throw Failure("the library gives no size for " + std::to_string(fileBytes) + " bytes of " + codec +
                      (codec == "PCM" ? " (a PCM file has a 16-byte header)" : ""),
                  FailureKind::kRefused);
  }
  return static_cast<uint32_t>(result);  // wraps at 32 bits: read unsigned
}

}  // namespace dervo::app
