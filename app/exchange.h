/* SPDX-License-Identifier: MIT */
// Raw AV/C frames, for what the library has no export of: one frame sent as
// it is and its answer read (DervoUsbAvcSend, DervoUsbAvcRecv), and the names
// of the answers' response codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/recorder.h"

namespace dervo::app {

// The response codes an answer begins with.
inline constexpr uint8_t kNotImplemented = 0x08;
inline constexpr uint8_t kAccepted = 0x09;
inline constexpr uint8_t kStable = 0x0C;  // IMPLEMENTED/STABLE

// "ACCEPTED", "IMPLEMENTED/STABLE", ...; "not a response code" for a byte
// that is none.
const char* ResponseName(uint8_t code);

// Sends `frame` and reads its answer (at most DERVO_ANSWER_BUFFER_SIZE bytes,
// possibly none); throws a Failure, as Recorder::Check, "send <what>" or
// "read the answer to <what>".
std::vector<uint8_t> Exchange(const Recorder& recorder, std::span<const uint8_t> frame,
                              const std::string& what = "the frame");
// The same with no Failure, for the questions asked while one is reported:
// nothing when the frame could not be sent or its answer read.
std::optional<std::vector<uint8_t>> TryExchange(const Recorder& recorder, std::span<const uint8_t> frame);

}  // namespace dervo::app
