/* SPDX-License-Identifier: MIT */
// The disc file's format: one simulated recorder's whole state as JSON, and
// back. Only text here; disc_file.h keeps the file that holds it.
//
//   {
//     "format": "dervo-disc", "version": 1,
//     "recorder": {"power": "on", "recordingMode": {...}, "playback": {...}, ...},
//     "knobs": {"strict": false, "latencyPolls": 0, ...},
//     "disc": {"loaded": true, "writeProtected": false, "capacityFrames": 413437,
//              "title": {"half": {"text": "Summer Drive Mix", "hex": "53 75 ..."}, "full": {...}},
//              "characterCode": {"half": "0x01", "full": null},
//              "tracks": [{"formatCode": "0x90", "mono": 0, "frames": 21713, "attribute": "0x00",
//                          "title": {"half": {...}, "full": {...}}}, ...]}
//   }
//
// Titles are the recorder's own bytes ("hex"); "text" is their UTF-8
// rendering, written where one exists. A title given by "text" alone is
// encoded as the recorder would store it; given both, they must agree.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "simulator/state.h"

namespace dervo::sim {

inline constexpr int kDiscFileVersion = 1;

// A disc file that cannot be used; the message names the file and the fault.
class DiscFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string DiscToJson(const RecorderState& state);
// Throws DiscFileError for text that is not JSON, not a disc file, of another
// version, or inconsistent; `file` names it in the message.
RecorderState DiscFromJson(std::string_view text, const std::string& file);

}  // namespace dervo::sim
