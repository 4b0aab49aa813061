// SPDX-License-Identifier: MIT
// The fault-injection sweep: every export that moves control transfers runs
// once, cleanly, against a simulated recorder; then once more for every
// fault its run can meet: each transfer k failed in turn, and the answer to
// each command REJECTED, one byte short, one byte long and INTERIM for ever.
// Every faulted run must end as the export's own sequence prescribes:
//
//   - its failure result, or its success where its sequence recovers (a read
//     that opens its descriptor and reads again, a write that still closes
//     its list, the identifier text that is always 1);
//   - the last error of the step that failed: 0x20000004 for a failed
//     transfer or an exchange that gave up, 0x20000001 for REJECTED, none for
//     a wrong length; or that of the step that came after it;
//   - no command sent after the failing one but those the sequence allows;
//   - the busy gate free and ApiLock not held: the next command goes out at
//     once, not after the gate's 10 s;
//   - the recorder exactly as the commands before the fault left it, and the
//     faulted one's work kept only when the recorder carried it out;
//   - the whole run within the export's bound.
// Then, for each receive of the clean run, against a transport that reports
// it whole but writes only part of it: the export ends exactly as it does when
// the rest arrives as zeros, whatever the buffer held before.
// Then once against a slow recorder that answers every transfer just inside
// the transport's time-out and every command after two INTERIM answers: the
// export ends as the clean run did, or, past its bound, fails with 0x20000004;
// either way within the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DervoAPI.h"
#include "core/frame.h"
#include "fake_clock.h"
#include "fault_device.h"
#include "platform/platform.h"
#include "result_conventions.h"
#include "stale_stack.h"

namespace dervo::test {
namespace {

// How a failing command affects the rest of an export's sequence.
enum class Shape {
  kStop,             // nothing more is sent
  kRetryFirst,       // a failed first read opens the descriptor and reads again
  kCloseAfterWrite,  // a failed write piece is followed by the close of its list
  kContinue,         // every command is sent whatever the one before gave
  kPassThrough,      // the host's own exchange: an answer is handed over unchecked
};

struct SweepCase {
  const char* name;
  std::function<int64_t(DeviceHandle)> run;
  Convention convention;
  Shape shape = Shape::kStop;
  sim::Knobs knobs = {};
  // The disc the run starts from: the demo disc, changed by this.
  std::function<void(sim::RecorderState&)> disc = nullptr;
};

// gtest names a case by its export.
void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

// The export's failure result when its command `command` fails.
int64_t FailureResult(Convention c, int command) {
  switch (c) {
    case Convention::kFlag:
    case Convention::kPassThrough:
      return 0;
    case Convention::kCount:
    case Convention::kZeroOrMinusOne:
      return -1;
    case Convention::kStatusCode:
      return DERVO_E_FAIL;
    case Convention::kPlayNth:
      return command == 0 ? -2 : -1;  // the search, then the play
    case Convention::kAlwaysOne:
      return 1;
  }
  return 0;
}

// ---- the exports --------------------------------------------------------------------

uint8_t gBuffer[2048];
uint32_t gA, gB;
uint16_t gWord;
uint8_t gByte;
DeviceInfo gDeviceInfo;
MusicInfo gMusicInfo;
char gCodec[4];

char* Text() { return reinterpret_cast<char*>(gBuffer); }

// The host's outputs: each run starts them from one fill and ends with a copy.
struct Output {
  void* at;
  size_t size;
};
const Output kOutputs[] = {{gBuffer, sizeof gBuffer},        {&gA, sizeof gA},       {&gB, sizeof gB},
                           {&gWord, sizeof gWord},           {&gByte, sizeof gByte}, {&gDeviceInfo, sizeof gDeviceInfo},
                           {&gMusicInfo, sizeof gMusicInfo}, {gCodec, sizeof gCodec}};
void FillOutputs() {
  for (const Output& o : kOutputs) std::memset(o.at, 0xCB, o.size);
}
std::vector<uint8_t> Outputs() {
  std::vector<uint8_t> bytes;
  for (const Output& o : kOutputs) {
    const auto* p = static_cast<const uint8_t*>(o.at);
    bytes.insert(bytes.end(), p, p + o.size);
  }
  return bytes;
}
const std::string kLongTitle(600, 'T');
// The longest title there is.
const std::string kLongestTitle(1793, 'T');

int64_t Exchange(DeviceHandle h, bool dispatch) {
  const uint8_t query[] = {0x01, 0xFF, 0xB2, 0x7F};  // the unit's power state
  const uint32_t sent =
      dispatch ? DervoUsbControlSend(h, DERVO_REQUEST_AVC_COMMAND, query, 4) : DervoUsbAvcSend(h, query, 4);
  if (sent == 0) return 0;
  return dispatch ? DervoUsbControlRecv(h, DERVO_REQUEST_AVC_RESPONSE, gBuffer, DERVO_ANSWER_BUFFER_SIZE, &gA)
                  : DervoUsbAvcRecv(h, gBuffer, DERVO_ANSWER_BUFFER_SIZE, &gA);
}

int64_t Vcom(DeviceHandle h) {
  const uint8_t bytes[] = {0xAA, 0xBB, 0xCC};
  if (DervoUsbVcomSend(h, bytes, 3) == 0) return 0;
  return DervoUsbVcomRecv(h, gBuffer, 16, &gA);
}

using C = Convention;
using S = Shape;

const std::vector<SweepCase>& Cases() {
  static const std::vector<SweepCase> cases = [] {
    sim::Knobs chunked;
    chunked.writeChunk = 100;  // the recorder takes 100 bytes a command and asks for the rest
    sim::Knobs leastChunks;
    leastChunks.writeChunk = 32;  // the least a command may take
    // An old title read in one answer: an answer one byte longer than a full
    // one of 512 bytes is cut to 512 by the read, and no fault.
    const auto longDiscTitle = [](sim::RecorderState& s) { s.disc.halfTitle.assign(400, 'A'); };
    return std::vector<SweepCase>{
        {"DervoUsbAvcSend_DervoUsbAvcRecv", [](DeviceHandle h) { return Exchange(h, false); }, C::kFlag,
         S::kPassThrough},
        {"DervoUsbControlSend_DervoUsbControlRecv", [](DeviceHandle h) { return Exchange(h, true); }, C::kFlag,
         S::kPassThrough},
        {"DervoUsbVcomSend_DervoUsbVcomRecv", Vcom, C::kFlag},
        {"DervoCtrlRecvEmpty", [](DeviceHandle h) -> int64_t { return DervoCtrlRecvEmpty(h, &gByte); }, C::kFlag},
        {"DervoGetDiscCount", [](DeviceHandle h) -> int64_t { return DervoGetDiscCount(h); }, C::kCount,
         S::kRetryFirst},
        {"DervoFileCount", [](DeviceHandle h) -> int64_t { return DervoFileCount(h); }, C::kCount},
        {"DervoWriteProtected", [](DeviceHandle h) -> int64_t { return DervoWriteProtected(h, &gA); }, C::kFlag},
        {"DervoGetRecordingParameters",
         [](DeviceHandle h) -> int64_t { return DervoGetRecordingParameters(h, gCodec, &gA, &gB, &gWord); }, C::kFlag},
        {"DervoFileSpace", [](DeviceHandle h) -> int64_t { return DervoFileSpace(h, 1); }, C::kCount},
        {"DervoGetDeviceInfo", [](DeviceHandle h) -> int64_t { return DervoGetDeviceInfo(h, &gDeviceInfo); }, C::kFlag},
        {"DervoGetMusicAttribution",
         [](DeviceHandle h) -> int64_t { return DervoGetMusicAttribution(h, 1, &gMusicInfo); }, C::kFlag,
         S::kRetryFirst},
        {"DervoGetMusicDuration", [](DeviceHandle h) -> int64_t { return DervoGetMusicDuration(h, 1, &gA); }, C::kFlag,
         S::kRetryFirst},
        {"DervoGetMusicInfo", [](DeviceHandle h) -> int64_t { return DervoGetMusicInfo(h, 2, &gMusicInfo); },
         C::kZeroOrMinusOne, S::kRetryFirst},
        {"DervoGetPlayCounter", [](DeviceHandle h) -> int64_t { return DervoGetPlayCounter(h, &gA, &gB); }, C::kFlag,
         S::kRetryFirst},
        {"DervoGetDiscOperatingModeStatus",
         [](DeviceHandle h) -> int64_t { return DervoGetDiscOperatingModeStatus(h, &gByte); }, C::kFlag,
         S::kRetryFirst},
        {"DervoGetDiscName", [](DeviceHandle h) -> int64_t { return DervoGetDiscName(h, Text(), 1); }, C::kFlag},
        {"DervoGetDiscName_FullWidth", [](DeviceHandle h) -> int64_t { return DervoGetDiscName(h, Text(), 0); },
         C::kFlag},
        {"DervoSetDiscName", [](DeviceHandle h) -> int64_t { return DervoSetDiscName(h, kLongTitle.c_str(), 1, 0); },
         C::kFlag, S::kCloseAfterWrite, chunked},
        {"DervoSetDiscName_Longest",
         [](DeviceHandle h) -> int64_t { return DervoSetDiscName(h, kLongestTitle.c_str(), 1, 0); }, C::kFlag,
         S::kCloseAfterWrite, leastChunks, longDiscTitle},
        {"DervoGetMusicTitle", [](DeviceHandle h) -> int64_t { return DervoGetMusicTitle(h, 1, Text(), 1); }, C::kFlag,
         S::kRetryFirst},
        {"DervoWriteMusicTitle",
         [](DeviceHandle h) -> int64_t { return DervoWriteMusicTitle(h, 1, "NEW", 0x150, 1, 0); }, C::kFlag,
         S::kCloseAfterWrite},
        {"DervoChangeMusicTitle",
         [](DeviceHandle h) -> int64_t { return DervoChangeMusicTitle(h, 2, kLongTitle.c_str(), 0, 0); }, C::kFlag,
         S::kCloseAfterWrite, chunked},
        {"DervoGetCharacterCode", [](DeviceHandle h) -> int64_t { return DervoGetCharacterCode(h, &gByte, 1); },
         C::kFlag},
        {"DervoPutCharacterCode", [](DeviceHandle h) -> int64_t { return DervoPutCharacterCode(h, 0x12, 1); }, C::kFlag,
         S::kCloseAfterWrite},
        {"DervoSearchAudioTrack", [](DeviceHandle h) -> int64_t { return DervoSearchAudioTrack(h, 3); }, C::kFlag},
        {"DervoAMSByTrack", [](DeviceHandle h) -> int64_t { return DervoAMSByTrack(h, 3); }, C::kFlag},
        {"DervoAMSByTrackHMSF", [](DeviceHandle h) -> int64_t { return DervoAMSByTrackHMSF(h, 2, 1500); }, C::kFlag},
        {"DervoPlayAudio", [](DeviceHandle h) -> int64_t { return DervoPlayAudio(h, 0x75); }, C::kFlag},
        {"DervoPlayNthAudioTrack", [](DeviceHandle h) -> int64_t { return DervoPlayNthAudioTrack(h, 2); }, C::kPlayNth},
        {"DervoStopPlay", [](DeviceHandle h) -> int64_t { return DervoStopPlay(h); }, C::kFlag},
        {"DervoStopRecord", [](DeviceHandle h) -> int64_t { return DervoStopRecord(h); }, C::kStatusCode},
        {"DervoPower", [](DeviceHandle h) -> int64_t { return DervoPower(h, 0, 1); }, C::kStatusCode},
        {"DervoPowerToggle", [](DeviceHandle h) -> int64_t { return DervoPowerToggle(h); }, C::kFlag},
        {"DervoEject", [](DeviceHandle h) -> int64_t { return DervoEject(h, 1); }, C::kStatusCode},
        {"DervoDeleteFile", [](DeviceHandle h) -> int64_t { return DervoDeleteFile(h, 3); }, C::kZeroOrMinusOne},
        {"DervoAllDelete", [](DeviceHandle h) -> int64_t { return DervoAllDelete(h); }, C::kFlag},
        {"DervoMoveAudioTrack", [](DeviceHandle h) -> int64_t { return DervoMoveAudioTrack(h, 1, 3); }, C::kFlag},
        {"DervoDivideAudioTrack", [](DeviceHandle h) -> int64_t { return DervoDivideAudioTrack(h, 2, 30000, 1); },
         C::kStatusCode},
        {"DervoCombineAudioTrack", [](DeviceHandle h) -> int64_t { return DervoCombineAudioTrack(h, 1, 2, 1); },
         C::kStatusCode},
        {"DervoRecordNewTrack", [](DeviceHandle h) -> int64_t { return DervoRecordNewTrack(h, 0, &gA, 1); },
         C::kStatusCode},
        {"DervoEnterRehearsalModePart1",
         [](DeviceHandle h) -> int64_t { return DervoEnterRehearsalModePart1(h, 2, 1000, 3, 5000, 0, 1); },
         C::kStatusCode},
        {"DervoEnterRehearsalModePart2",
         [](DeviceHandle h) -> int64_t { return DervoEnterRehearsalModePart2(h, 1, 0, 1, 61500, 2, 0, 2, 3000, 1, 1); },
         C::kStatusCode},
        {"DervoConfigureSourcePlug",
         [](DeviceHandle h) -> int64_t { return DervoConfigureSourcePlug(h, 0x12, 0x34, 1); }, C::kStatusCode},
        {"DervoConfigureDestinationPlug",
         [](DeviceHandle h) -> int64_t { return DervoConfigureDestinationPlug(h, "VX3", 2, 132000, 0, 1); },
         C::kStatusCode},
        {"DervoExclusiveLogIn", [](DeviceHandle h) -> int64_t { return DervoExclusiveLogIn(h, 0x0F); }, C::kFlag},
        {"DervoGetAVDeviceInfo", [](DeviceHandle h) -> int64_t { return DervoGetAVDeviceInfo(h, Text(), &gA, &gB); },
         C::kAlwaysOne, S::kContinue},
    };
  }();
  return cases;
}

// ---- one run --------------------------------------------------------------------------

struct RunRecord {
  uint64_t tookMs;  // fake time
  int64_t result;
  uint32_t lastError;
  std::vector<Transfer> transfers;
  uint32_t commandsAttempted;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<sim::RecorderState> statesAfterCommands;
  sim::RecorderState before;
  sim::RecorderState after;
  std::vector<uint8_t> outputs;
};

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  static void SetUpTestSuite() { RegisterFaultBackend(); }
  void SetUp() override {
    platform::GiveGate();
    ASSERT_EQ(DervoOpen("fault:sim:", &handle_), 1u);
    device_ = FaultDevice::Of(handle_);
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(DervoClose(handle_), 1u); }

  // A fresh recorder for each run, so that every run starts from the demo disc.
  RunRecord RunWith(Fault fault, uint32_t at, const sim::Knobs& knobs, uint64_t transferMs = kTransferMs) {
    EXPECT_EQ(DervoClose(handle_), 1u);
    EXPECT_EQ(DervoOpen("fault:sim:", &handle_), 1u);
    device_ = FaultDevice::Of(handle_);
    if (GetParam().disc) device_->Sim().WithRecorder([&](sim::Recorder& r) { EXPECT_TRUE(r.Modify(GetParam().disc)); });
    device_->Sim().SetKnobs(knobs);
    device_->SetTransferMs(transferMs);
    device_->Arm(fault, at, delivered_);
    FillOutputs();
    RunRecord run;
    const uint64_t start = FakeClock::Now();
    LeaveStaleBytes(stale_);
    run.result = GetParam().run(handle_);
    run.tookMs = FakeClock::Now() - start;
    run.lastError = DervoGetLastError();
    run.transfers = device_->Transfers();
    run.commandsAttempted = device_->CommandsAttempted();
    run.frames = device_->Frames();
    run.statesAfterCommands = device_->StatesAfterCommands();
    run.before = device_->StateBefore();
    run.after = device_->StateNow();
    run.outputs = Outputs();
    device_->SetTransferMs(kTransferMs);
    return run;
  }
  RunRecord RunWith(Fault fault, uint32_t at) { return RunWith(fault, at, GetParam().knobs); }
  // Receive `at` written only in part; before the run `stale` is left on the stack.
  RunRecord RunDelivering(Fault fault, uint32_t at, Delivered delivered, uint8_t stale) {
    delivered_ = delivered;
    stale_ = stale;
    RunRecord run = RunWith(fault, at);
    delivered_ = Delivered::kHalf;
    stale_ = 0;
    return run;
  }

  // The gate is free, ApiLock is not held, and the next command goes out and
  // is answered at once.
  void ExpectReady(const std::string& what) {
    EXPECT_FALSE(platform::ApiLockHeldByThisThread()) << what << ": ApiLock left held";
    EXPECT_TRUE(platform::TakeGate(0)) << what << ": the busy gate was left taken";
    platform::GiveGate();
    device_->Arm(Fault::kNone, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(handle_, false), 1) << what << ": the next command failed";
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << what << ": the next command waited";
  }

  FakeClock clock_;
  DeviceHandle handle_ = 0;
  FaultDevice* device_ = nullptr;
  Delivered delivered_ = Delivered::kHalf;
  uint8_t stale_ = 0;
};

struct Expected {
  int64_t result;
  uint32_t lastError;
  uint32_t commandsAttempted;
  sim::RecorderState state;
};

// What a run with `fault` at `at` must end with, from the clean run `base`.
Expected Expect(const SweepCase& c, const RunRecord& base, Fault fault, uint32_t at) {
  const int total = static_cast<int>(base.statesAfterCommands.size());
  int command;
  bool attempted, carriedOut;
  if (fault == Fault::kFailTransfer) {
    command = base.transfers[at].command;
    // The send of the failing command: before it the command never left, at
    // it the send failed, after it the recorder carried it out.
    int send = -1;
    for (size_t i = 0; i < base.transfers.size() && command >= 0; ++i) {
      if (base.transfers[i].request == 0x80 && base.transfers[i].command == command) send = static_cast<int>(i);
    }
    attempted = command >= 0 && static_cast<int>(at) >= send;
    carriedOut = command >= 0 && static_cast<int>(at) > send;
  } else {
    command = static_cast<int>(at);
    attempted = true;
    carriedOut = fault != Fault::kReject;
  }
  const uint32_t code = fault == Fault::kReject                           ? DERVO_ERROR_REJECTED
                        : fault == Fault::kShort || fault == Fault::kLong ? DERVO_ERROR_NONE
                                                                          : DERVO_ERROR_USB_TRANSFER;
  const sim::RecorderState state = carriedOut    ? base.statesAfterCommands[command]
                                   : command > 0 ? base.statesAfterCommands[command - 1]
                                                 : base.before;
  const uint32_t upTo = static_cast<uint32_t>(std::max(command, 0) + (attempted ? 1 : 0));
  const Expected stop{FailureResult(c.convention, command), code, upTo, state};

  switch (c.shape) {
    case Shape::kStop:
      return stop;
    case Shape::kRetryFirst:
      // The open, then the whole clean sequence again.
      if (command == 0) return {base.result, DERVO_ERROR_NONE, upTo + 1 + static_cast<uint32_t>(total), state};
      return stop;
    case Shape::kCloseAfterWrite: {
      // A write piece fails between the list's OPEN DESCRIPTOR for writing
      // (00 18 08 10 ih il 03 00) and the close that ends the run; the close
      // still goes, and its outcome is the last error.
      int writeOpen = -1;
      for (int i = 0; i < total; ++i) {
        const std::vector<uint8_t>& f = base.frames[i];
        if (f.size() == 8 && f[2] == 0x08 && f[3] == 0x10 && f[6] == 0x03) writeOpen = i;
      }
      if (writeOpen >= 0 && command > writeOpen && command < total - 1) {
        return {stop.result, DERVO_ERROR_NONE, upTo + 1, state};
      }
      return stop;
    }
    case Shape::kPassThrough:
      // Only a failed transfer, or an exchange that gives up, fails it.
      if (fault == Fault::kReject || fault == Fault::kShort || fault == Fault::kLong)
        return {base.result, DERVO_ERROR_NONE, upTo, state};
      return stop;
    case Shape::kContinue:
      return {base.result, command == total - 1 ? code : DERVO_ERROR_NONE,
              static_cast<uint32_t>(total) - (attempted ? 0 : 1), state};
  }
  return stop;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "none";
    case Fault::kFailTransfer:
      return "failed transfer";
    case Fault::kReject:
      return "REJECTED answer";
    case Fault::kShort:
      return "answer one byte short";
    case Fault::kLong:
      return "answer one byte long";
    case Fault::kInterimForever:
      return "INTERIM for ever";
    case Fault::kUndelivered:
      return "receive reported whole, written in part";
    case Fault::kZeroFilled:
      return "receive with zeros for its rest";
  }
  return "?";
}

// In the order of Delivered.
constexpr const char* kDeliveredNames[] = {"nothing written", "its first half written",
                                           "all but its last byte written"};
const char* DeliveredName(Delivered delivered) { return kDeliveredNames[static_cast<size_t>(delivered)]; }

TEST_P(FaultSweep, EveryTransferAndEveryAnswer) {
  const SweepCase& c = GetParam();
  const RunRecord base = RunWith(Fault::kNone, 0);
  ASSERT_TRUE(Succeeded(c.convention, base.result)) << "the clean run failed: " << base.result;
  ASSERT_EQ(base.lastError, DERVO_ERROR_NONE);
  ExpectReady("the clean run");
  const int total = static_cast<int>(base.statesAfterCommands.size());
  ASSERT_EQ(base.commandsAttempted, static_cast<uint32_t>(total));
  ASSERT_FALSE(base.transfers.empty());

  size_t cases = 0;
  const auto check = [&](Fault fault, uint32_t at) {
    const Expected want = Expect(c, base, fault, at);
    const RunRecord run = RunWith(fault, at);
    const std::string what = std::string(FaultName(fault)) + " at " +
                             (fault == Fault::kFailTransfer ? "transfer " : "command ") + std::to_string(at);
    EXPECT_EQ(run.result, want.result) << what;
    EXPECT_EQ(run.lastError, want.lastError) << what << std::hex << ": last error 0x" << run.lastError;
    EXPECT_EQ(run.commandsAttempted, want.commandsAttempted) << what << ": commands sent";
    EXPECT_TRUE(run.after == want.state) << what << ": the recorder's state is not what the steps before left";
    EXPECT_LE(run.tookMs, kExportLimitMs) << what << ": the export outlasted its bound";
    ExpectReady(what);
    ++cases;
  };
  for (uint32_t k = 0; k < base.transfers.size(); ++k) check(Fault::kFailTransfer, k);
  for (const Fault fault : {Fault::kReject, Fault::kShort, Fault::kLong, Fault::kInterimForever}) {
    for (int command = 0; command < total; ++command) check(fault, static_cast<uint32_t>(command));
  }
  std::printf("%s: %zu transfers, %d commands, %zu faulted runs\n", c.name, base.transfers.size(), total, cases);
}

TEST_P(FaultSweep, UndeliveredBytesReadAsZeros) {
  const SweepCase& c = GetParam();
  const RunRecord base = RunWith(Fault::kNone, 0);
  ASSERT_TRUE(Succeeded(c.convention, base.result));
  size_t runs = 0;
  for (uint32_t k = 0; k < base.transfers.size(); ++k) {
    if (base.transfers[k].request == DERVO_REQUEST_AVC_COMMAND) continue;
    for (const Delivered part : {Delivered::kNothing, Delivered::kHalf, Delivered::kAllButTheLastByte}) {
      const std::string what = "transfer " + std::to_string(k) + ", " + DeliveredName(part);
      const RunRecord zeros = RunDelivering(Fault::kZeroFilled, k, part, 0x00);
      for (const uint8_t stale : {uint8_t{0xA5}, uint8_t{0x5A}}) {
        const RunRecord lying = RunDelivering(Fault::kUndelivered, k, part, stale);
        EXPECT_EQ(lying.result, zeros.result) << what;
        EXPECT_EQ(lying.lastError, zeros.lastError) << what << std::hex << ": last error 0x" << lying.lastError;
        EXPECT_EQ(lying.tookMs, zeros.tookMs) << what;
        EXPECT_EQ(lying.frames, zeros.frames) << what << ": the frames sent";
        EXPECT_EQ(lying.transfers.size(), zeros.transfers.size()) << what << ": the transfers";
        EXPECT_TRUE(lying.after == zeros.after) << what << ": the recorder's state";
        EXPECT_TRUE(lying.outputs == zeros.outputs) << what << ": the host's outputs";
        ++runs;
      }
      ExpectReady(what);
    }
  }
  std::printf("%s: %zu runs with bytes undelivered\n", c.name, runs);
}

// Each transfer answered just inside the transport's 15 s time-out.
constexpr uint64_t kSlowTransferMs = 14900;
// Past the bound the step in flight ends first: at most the drain's or the
// send's transfer, then a status read and an answer read.
constexpr uint64_t kPastTheBoundMs = 3 * kSlowTransferMs + 5;

TEST_P(FaultSweep, ASlowRecorderWithinTheExportBound) {
  const SweepCase& c = GetParam();
  const RunRecord base = RunWith(Fault::kNone, 0);
  ASSERT_TRUE(Succeeded(c.convention, base.result));
  sim::Knobs slow = c.knobs;
  slow.interimAnswers = 2;
  const RunRecord run = RunWith(Fault::kNone, 0, slow, kSlowTransferMs);
  EXPECT_LE(run.tookMs, kExportLimitMs + kPastTheBoundMs) << "the export outlasted its bound";
  if (run.tookMs < kExportLimitMs) {
    EXPECT_EQ(run.result, base.result);
    EXPECT_EQ(run.lastError, base.lastError);
    EXPECT_TRUE(run.after == base.after) << "the recorder's state is not what the clean run left";
  } else {
    EXPECT_EQ(run.result, FailureResult(c.convention, static_cast<int>(run.commandsAttempted) - 1));
    EXPECT_EQ(run.lastError, DERVO_ERROR_USB_TRANSFER) << std::hex << "last error 0x" << run.lastError;
    EXPECT_LT(run.commandsAttempted, base.commandsAttempted) << "nothing is sent past the bound";
  }
  // The longest export, at the least piece sizes, outlasts the bound only
  // because every transfer comes late.
  if (std::string(c.name) == "DervoSetDiscName_Longest") {
    EXPECT_GE(run.tookMs, kExportLimitMs);
  }
  ExpectReady("the slow run");
  std::printf("%s against a slow recorder: %.1f min, %u commands\n", c.name, run.tookMs / 60000.0,
              run.commandsAttempted);
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultSweep, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

// Every export DervoAPI.h declares is swept, alone, in a pair or as a
// variant ("DervoGetDiscName_FullWidth"), or is one that moves no control
// transfer; the sweep names nothing else.
TEST(FaultSweepCoverage, EveryExportOfTheHeader) {
  const std::set<std::string> withoutTransfers = {
      "DervoGetLastError",  "DervoIsRetriable", "SetBusy",    "DervoEnumerateDevice",
      "DervoGetDeviceName", "DervoOpen",        "DervoClose", "DervoCalcFileSizeOnDervo",
  };
  const std::set<std::string> declared = {
#define DERVO_EXPORT(name, argumentBytes, kinds) #name,
#include "dervo_exports.inc"
#undef DERVO_EXPORT
  };
  std::set<std::string> swept;
  for (const SweepCase& c : Cases()) {
    std::stringstream parts(c.name);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, '_')) {
      // After the first, a part that is no export's name is a variant.
      if (first || declared.count(part) != 0) swept.insert(part);
      first = false;
    }
  }
  for (const std::string& name : declared) {
    EXPECT_NE(swept.count(name), withoutTransfers.count(name))
        << name << (swept.count(name) != 0 ? " is swept and said to move no transfer" : " is not swept");
  }
  for (const std::string& name : swept) EXPECT_EQ(declared.count(name), 1u) << name << " is no export of DervoAPI.h";
  for (const std::string& name : withoutTransfers) EXPECT_EQ(declared.count(name), 1u) << name;
}

}  // namespace
}  // namespace dervo::test
