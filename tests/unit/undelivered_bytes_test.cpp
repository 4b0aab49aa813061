// SPDX-License-Identifier: MIT
// A transport that reports more bytes received than it wrote: whatever the
// answer buffer held before the read must not reach the host. Each case runs
// an export twice, once against a transport that reports the whole answer but
// writes only its first bytes (after stale bytes were left on the stack), and
// once against an honest one that hands over zeros in their place; the two
// runs must give the same result, last error, outputs and frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DervoAPI.h"
#include "recorder_answers.h"
#include "stale_stack.h"
#include "test_util.h"
#include "title_frames.h"

namespace dervo::test {
namespace {

struct Outcome {
  int64_t result = 0;
  uint32_t lastError = 0;
  std::string outputs;  // the host's output bytes, in hex
  std::vector<std::string> frames;
  std::vector<std::string> unused;  // the recorder's steps the run did not reach
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "result " << o.result << ", last error 0x" << std::hex << o.lastError << ", outputs [" << o.outputs << "], "
       << std::dec << o.frames.size() << " frames, " << o.unused.size() << " steps not reached";
}

using Recorder = std::function<void(ScriptedPipe&, bool lying)>;

// The export's commands, the answer to command `at` written only up to byte
// `delivered`: lying, the transport reports the whole answer received;
// honest, the rest of the answer is zeros.
Recorder Delivering(std::vector<Step> steps, size_t at, uint32_t delivered) {
  return [steps = std::move(steps), at, delivered](ScriptedPipe& pipe, bool lying) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (i != at) {
        pipe.Command(steps[i].request, steps[i].answer);
      } else if (lying) {
        pipe.CommandDelivering(steps[i].request, steps[i].answer, delivered);
      } else {
        std::vector<uint8_t> answer = Bytes(steps[i].answer);
        std::fill(answer.begin() + std::min<size_t>(delivered, answer.size()), answer.end(), 0);
        pipe.Command(steps[i].request, Hex(answer));
      }
    }
  };
}

const char* kRecordingMode = "00 18 09 80 01 03 30 88 01 00 30 88 05 00 30 88 07 00 FF 00 00 00 00 00";
const char* kOperatingStatus = "00 18 09 80 01 03 30 88 02 00 30 88 05 00 30 88 06 00 FF 00 00 00 00 00";
const char* kRecordNewTrack = "00 18 C2 FF 00 00 01 00 FF FF";

Step OpenDiscTitles(uint8_t subfunction) {
  return {Frame("00 18 08 10 1801 %02X 00", subfunction), Frame("09 18 08 10 1801 %02X 00", subfunction)};
}
// The half-width disc title of 20 letters in one answer of 45 bytes: 19 of
// frame, 6 of block header, then the text.
Step DiscTitleRead() { return {ReadText(0x1801, 0, 0, 0), ReadTextAnswer(0x1801, 0, 0, TextBlock(20, Text(20)))}; }

struct Case {
  const char* what;
  Recorder recorder;
  std::function<Outcome()> run;
};

Outcome Got(int64_t result, std::string outputs) {
  Outcome outcome;
  outcome.result = result;
  outcome.outputs = std::move(outputs);
  return outcome;
}

template <typename T>
std::string HexOf(const T& value) {
  return Hex(reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

Outcome RecordingParameters() {
  char codec[4] = {'z', 'z', 'z', 'z'};
  uint32_t channels = 77, bitRate = 77;
  uint16_t modeWord = 77;
  const uint32_t r = DervoGetRecordingParameters(kHandle, codec, &channels, &bitRate, &modeWord);
  return Got(r, Hex(reinterpret_cast<uint8_t*>(codec), 4) + " " + HexOf(channels) + " " + HexOf(bitRate) + " " +
                    HexOf(modeWord));
}

Outcome OperatingStatus() {
  uint8_t status = 0x33;
  const uint32_t r = DervoGetDiscOperatingModeStatus(kHandle, &status);
  return Got(r, HexOf(status));
}

Outcome NewTrack() {
  uint32_t track = 0xDEADBEEF;
  const uint32_t r = DervoRecordNewTrack(kHandle, 0, &track, 1);
  return Got(r, HexOf(track));
}

Outcome DiscName() {
  char title[DERVO_TITLE_BUFFER_SIZE];
  std::memset(title, 0x55, sizeof title);
  const uint32_t r = DervoGetDiscName(kHandle, title, 1);
  // The text and its zero; the rest of the buffer is the host's.
  return Got(r, Hex(reinterpret_cast<uint8_t*>(title), std::min(strnlen(title, sizeof title) + 1, sizeof title)));
}

Outcome CtrlRecvEmpty() {
  uint8_t value = 0xEE;
  const uint32_t r = DervoCtrlRecvEmpty(kHandle, &value);
  return Got(r, HexOf(value));
}

using UndeliveredBytes = PipeTest;

TEST_F(UndeliveredBytes, ReadAsZerosNeverAsWhatTheBufferHeld) {
  const std::vector<Step> parameters = {
      {kOpenStatus, Echo(kOpenStatus)},
      {kRecordingMode, ReadAnswer(kRecordingMode, "01 02 03 04 05 06 07 08 09 0A 92 01 12 34")},
      {kCloseStatus, Echo(kCloseStatus)}};
  const std::vector<Step> discName = {OpenDiscTitles(kReadOpen), DiscTitleRead(), OpenDiscTitles(kClose)};
  const Case cases[] = {
      // 38 bytes: the format code at 34, the mono byte at 35, the mode word at 36-37.
      {"the channels and the mode word", Delivering(parameters, 1, 35), RecordingParameters},
      // 33 bytes: the status byte at 30.
      {"the status byte",
       Delivering({{kOperatingStatus, ReadAnswer(kOperatingStatus, "EE EE EE EE EE EE 5A EE EE")}}, 0, 30),
       OperatingStatus},
      // The new track's index in bytes 8-9.
      {"the new track number", Delivering({{kRecordNewTrack, "09 18 C2 FF 00 00 01 00 00 04"}}, 0, 8), NewTrack},
      {"half the title text", Delivering(discName, 1, 35), DiscName},
      {"the title's block header", Delivering(discName, 1, 21), DiscName},
      // Its data_length field in bytes 15-16: zeros announce no data, so the
      // answer is too long, and the read fails with the list left open. So
      // does an answer of which only the response code arrives.
      {"the title answer's data_length", Delivering(discName, 1, 15), DiscName},
      {"all of the title answer but its response code", Delivering(discName, 1, 1), DiscName},
      {"the twelfth byte of the drained answer",
       [](ScriptedPipe& p, bool lying) {
         p.Status("01 81 0C 00");
         if (lying) {
           p.ReceiveCount(DERVO_REQUEST_AVC_RESPONSE, "09 18 06 00 00 00 00 00 00 00 00", 12);
         } else {
           p.Receive(12, "09 18 06 00 00 00 00 00 00 00 00 00");
         }
       },
       CtrlRecvEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto runAgainst = [&](bool lying, uint8_t stale) {
      ScriptedPipe local;
      c.recorder(local, lying);
      platform::SetLastErrorValue(DERVO_ERROR_NONE);
      LeaveStaleBytes(stale);
      Outcome outcome = c.run();
      outcome.lastError = DervoGetLastError();
      outcome.frames = local.SentFrames();
      outcome.unused = local.TakeUnused();
      return outcome;
    };
    const Outcome honest = runAgainst(false, 0x00);
    EXPECT_EQ(runAgainst(true, 0xA5), honest);
    EXPECT_EQ(runAgainst(true, 0x5A), honest);
    EXPECT_TRUE(GateIsFree());
  }
}

}  // namespace
}  // namespace dervo::test
