// SPDX-License-Identifier: MIT
#include "app/exchange.h"

#include <algorithm>

#include "DervoAPI.h"

namespace dervo::app {
namespace {

// Sends one raw frame and reads its answer, reporting the step reached as a value so that each
// caller chooses how a failure shows. Exchange turns a failed step into an error that names it,
// while TryExchange folds both failures into an empty optional.
enum class Step { kDone, kSend, kReceive };

// The one place the two raw calls are made; the step that failed, if one did.
Step Transfer(DeviceHandle h, std::span<const uint8_t> frame, std::vector<uint8_t>& answer) {
  // A failed send returns before the receive, leaving `answer` untouched.
  if (DervoUsbAvcSend(h, frame.data(), static_cast<uint32_t>(frame.size())) == 0) return Step::kSend;
  uint8_t buffer[DERVO_ANSWER_BUFFER_SIZE] = {};
  uint32_t received = 0;
  if (DervoUsbAvcRecv(h, buffer, sizeof buffer, &received) == 0) return Step::kReceive;
  // The reported length is capped at the buffer's size, so the copy cannot run past it; a length
  // of 0 gives an empty answer and still counts as done.
  answer.assign(buffer, buffer + std::min<uint32_t>(received, sizeof buffer));
  return Step::kDone;
}

}  // namespace

// Compares the whole byte, so 0x1C is not taken for 0x0C; the names are literals, which callers
// must not free.
const char* ResponseName(uint8_t code) {
  switch (code) {
    case kNotImplemented:
      return "NOT IMPLEMENTED";
    case kAccepted:
      return "ACCEPTED";
    case 0x0A:
      return "REJECTED";
    case 0x0B:
      return "IN TRANSITION";
    case kStable:
      return "IMPLEMENTED/STABLE";
    case 0x0D:
      return "CHANGED";
    case 0x0F:
      return "INTERIM";
    default:
      return "not a response code";
  }
}

std::vector<uint8_t> Exchange(const Recorder& recorder, std::span<const uint8_t> frame, const std::string& what) {
  std::vector<uint8_t> answer;
  const Step failed = Transfer(recorder.handle(), frame, answer);
  recorder.Check(failed != Step::kSend, "send " + what);
  recorder.Check(failed != Step::kReceive, "read the answer to " + what);
  return answer;
}

std::optional<std::vector<uint8_t>> TryExchange(const Recorder& recorder, std::span<const uint8_t> frame) {
  std::vector<uint8_t> answer;
  // An empty vector means an empty answer arrived, unlike nullopt.
  if (Transfer(recorder.handle(), frame, answer) != Step::kDone) return std::nullopt;
  return answer;
}

}  // namespace dervo::app
