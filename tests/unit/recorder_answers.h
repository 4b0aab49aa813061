/* SPDX-License-Identifier: MIT */
// The recorder's side of the read commands, built from the request frame so
// that a test states each frame once, as its table gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scripted_pipe.h"
#include "usb/recorder_pipe.h"

namespace dervo::test {

// The descriptor opens and closes the information exports send.
inline constexpr const char* kOpenStatus = "00 18 08 80 00 01 00";
inline constexpr const char* kCloseStatus = "00 18 08 80 00 00 00";
inline constexpr const char* kOpenTracks = "00 18 08 10 10 01 01 00";
inline constexpr const char* kCloseTracks = "00 18 08 10 10 01 00 00";
inline constexpr const char* kOpenDiscBlocks = "00 18 08 10 10 00 01 00";
inline constexpr const char* kCloseDiscBlocks = "00 18 08 10 10 00 00 00";

inline constexpr uint8_t kStable = usb::kResponseStable;
inline constexpr uint8_t kAccepted = usb::kResponseAccepted;
inline constexpr uint8_t kRejected = usb::kResponseRejected;

// The request frame with its first byte replaced by a response code and
// `extraHex` appended: the answer to an OPEN DESCRIPTOR, or to a read of a few
// bytes that come back after the address.
inline std::string Echo(std::string_view requestHex, uint8_t code = kAccepted, std::string_view extraHex = "") {
  return Hex(usb::EchoAnswer(Bytes(requestHex), code, Bytes(extraHex)));
}

// The answer to a READ DESCRIPTOR or READ INFO BLOCK: the request frame with
// its data_length field (the two bytes before the address) announcing the
// data bytes, and the data after it.
inline std::string ReadAnswer(std::string_view requestHex, std::string_view dataHex, uint8_t code = kStable) {
  return Hex(usb::ReadAnswer(Bytes(requestHex), Bytes(dataHex), code));
}

// `count` data bytes in hex, each `byte`.
inline std::string Filler(size_t count, const char* byte = "00") {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += std::string(i == 0 ? "" : " ") + byte;
  return text;
}

// One command of an export's sequence and the recorder's good answer to it.
struct Step {
  std::string request;
  std::string answer;
};

// Scripts `steps` up to `failAt`, whose command the recorder rejects; the
// export must send nothing after it.
inline void ScriptRejectedAt(ScriptedPipe& pipe, const std::vector<Step>& steps, size_t failAt) {
  for (size_t i = 0; i < failAt; ++i) pipe.Command(steps[i].request, steps[i].answer);
  pipe.Command(steps[failAt].request, Echo(steps[failAt].request, kRejected));
}

inline void ScriptAll(ScriptedPipe& pipe, const std::vector<Step>& steps) {
  for (const Step& step : steps) pipe.Command(step.request, step.answer);
}

}  // namespace dervo::test
