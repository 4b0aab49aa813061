// SPDX-License-Identifier: MIT
#include "scripted_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "usb/recorder_pipe.h"

namespace dervo::test {
namespace {

// Guards the log and gActive. It is never held together with a pipe's own mutex_, so the two need
// no locking order.
std::mutex gProcessMutex;
std::vector<TransportCall>& ProcessLog() {
  // Allocated and never freed, so that calls made while the process shuts down still find it.
  static auto* log = new std::vector<TransportCall>();
  return *log;
}
// The pipe that answers the transport's calls. Pipes may nest: the newest is active, and each
// remembers the one before it.
ScriptedPipe* gActive = nullptr;

// In the order of Call.
constexpr const char* kCallNames[] = {"SetTimeOut", "Enumerate", "GetDeviceName", "Open", "Close", "Send", "Receive"};
// Stops the build when a call is added before kReceive without its name. kReceive must stay the
// last value of Call.
static_assert(std::size(kCallNames) == static_cast<size_t>(Call::kReceive) + 1);
const char* CallName(Call call) { return kCallNames[static_cast<size_t>(call)]; }

const char* RequestName(uint32_t request) {
  switch (request) {
    case DERVO_REQUEST_AVC_COMMAND:
      return "AV/C send";
    case DERVO_REQUEST_AVC_RESPONSE:
      return "AV/C receive";
    case DERVO_REQUEST_STATUS:
      return "status receive";
    case DERVO_REQUEST_VCOM:
      return "Vcom";
    default:
      return "request";
  }
}

std::string Describe(const TransportCall& call) {
  char head[96];
  std::snprintf(head, sizeof head, "%s handle %08X request %02X (%s) length %u", CallName(call.call), call.handle,
                call.request, RequestName(call.request), call.length);
  std::string text = head;
  if (!call.bytes.empty()) text += " bytes [" + Hex(call.bytes) + "]";
  return text;
}

std::string Describe(const ScriptedPipe::Step& step) {
  // A group is described by its next expected member, the one under the cursor.
  if (!step.group.empty()) return Describe(step.group[step.cursor]) + " (repeated)";
  char head[96];
  std::snprintf(head, sizeof head, "%s handle %08X request %02X (%s)", CallName(step.call), step.handle, step.request,
                RequestName(step.request));
  std::string text = head;
  if (step.length) text += " length " + std::to_string(*step.length);
  if (step.expect) text += " bytes [" + Hex(*step.expect) + "]";
  return text;
}

// The way of each entry point into the script: the call is logged for the whole process, then
// handed to the active pipe. With no pipe, setting the timeouts succeeds and everything else
// returns 0, so no recorders are found and transfers fail.
uint32_t Dispatch(TransportCall call, uint8_t* out = nullptr, uint32_t* received = nullptr) {
  ScriptedPipe* pipe = nullptr;
  {
    std::lock_guard<std::mutex> lock(gProcessMutex);
    ProcessLog().push_back(call);
    pipe = gActive;
  }
  // Past the lock: Handle takes the pipe's mutex and may report a failure, neither of which should
  // hold up other callers.
  if (pipe == nullptr) return call.call == Call::kSetTimeOut ? 1 : 0;
  return pipe->Handle(std::move(call), out, received);
}

}  // namespace

std::vector<TransportCall> ProcessCalls() {
  std::lock_guard<std::mutex> lock(gProcessMutex);
  return ProcessLog();
}

ScriptedPipe::ScriptedPipe() {
  std::lock_guard<std::mutex> lock(gProcessMutex);
  previous_ = gActive;
  gActive = this;
}

// Reports steps still waiting, unless Verify or TakeUnused has already dealt with them, and then
// makes the previous pipe active again.
ScriptedPipe::~ScriptedPipe() {
  if (!verified_) Verify();
  std::lock_guard<std::mutex> lock(gProcessMutex);
  if (gActive == this) gActive = previous_;
}

void ScriptedPipe::Verify() {
  std::lock_guard<std::mutex> lock(mutex_);
  verified_ = true;
  for (const Step& step : steps_) {
    // A forever step may be served any number of times, including none.
    if (step.forever) continue;
    ADD_FAILURE() << "expected transfer did not happen: " << Describe(step);
  }
}

// Like Verify, but hands the leftover steps back as text instead of failing the test. It also
// empties the script and keeps the destructor silent.
std::vector<std::string> ScriptedPipe::TakeUnused() {
  std::lock_guard<std::mutex> lock(mutex_);
  verified_ = true;
  std::vector<std::string> unused;
  for (const Step& step : steps_) {
    if (!step.forever) unused.push_back(Describe(step));
  }
  steps_.clear();
  return unused;
}

// Locks for one step at a time. A builder that pushes several steps is therefore not atomic, and
// another thread's call can arrive between them.
ScriptedPipe& ScriptedPipe::Push(Step step) {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.push_back(std::move(step));
  return *this;
}

// ---- the steps ---------------------------------------------------------------
// Every transfer step is made by one of the two factories below; the fields a
// call does not use keep their defaults.

namespace {

using Step = ScriptedPipe::Step;

// A receive of `request`, asking for `length` bytes when that is given, and
// what the transport gives back.
Step ReceiveStep(DeviceHandle handle, uint32_t request, std::optional<uint32_t> length, std::vector<uint8_t> reply,
                 uint32_t result = 1) {
  return {.call = Call::kReceive,
          .handle = handle,
          .request = request,
          .length = length,
          .reply = std::move(reply),
          .result = result};
}

// A send of `request`, of exactly `bytes` when they are given.
Step SendStep(DeviceHandle handle, uint32_t request, std::optional<std::vector<uint8_t>> bytes, uint32_t result) {
  return {.call = Call::kSend, .handle = handle, .request = request, .expect = std::move(bytes), .result = result};
}

Step StatusStep(DeviceHandle handle, std::vector<uint8_t> record) {
  return ReceiveStep(handle, DERVO_REQUEST_STATUS, DERVO_STATUS_RECORD_SIZE, std::move(record));
}

// The status record announcing `answer`, and its read, as the library asks
// for it: the whole answer, up to one answer buffer.
std::vector<Step> AnswerSteps(const std::vector<uint8_t>& answer, DeviceHandle handle) {
  // The announced size is that of the whole answer, while the read asks for at most one buffer.
  // The reply stays uncut here; Handle limits what is copied to the length asked for.
  const usb::StatusRecord record = usb::AnnounceAnswer(answer.size());
  return {StatusStep(handle, {record.begin(), record.end()}),
          ReceiveStep(handle, DERVO_REQUEST_AVC_RESPONSE,
                      static_cast<uint32_t>(std::min<size_t>(answer.size(), DERVO_ANSWER_BUFFER_SIZE)), answer)};
}

}  // namespace

ScriptedPipe& ScriptedPipe::Status(std::string_view recordHex, DeviceHandle handle) {
  return Push(StatusStep(handle, Bytes(recordHex)));
}

// Serves every status read until a different call arrives; Handle then drops this step and tries
// the next one.
ScriptedPipe& ScriptedPipe::NotReadyForever(DeviceHandle handle) {
  Step step = StatusStep(handle, {usb::kNothingWaits.begin(), usb::kNothingWaits.end()});
  step.forever = true;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::Send(std::string_view frameHex, uint32_t result, DeviceHandle handle) {
  return Push(SendStep(handle, DERVO_REQUEST_AVC_COMMAND, Bytes(frameHex), result));
}

ScriptedPipe& ScriptedPipe::Receive(uint32_t length, std::string_view answerHex, DeviceHandle handle) {
  return Push(ReceiveStep(handle, DERVO_REQUEST_AVC_RESPONSE, length, Bytes(answerHex)));
}

ScriptedPipe& ScriptedPipe::Answer(std::string_view answerHex, DeviceHandle handle) {
  for (Step& step : AnswerSteps(Bytes(answerHex), handle)) Push(std::move(step));
  return *this;
}

// One full exchange in the order the calls must come: the idle check, the send, the status record
// announcing the answer, and its read.
ScriptedPipe& ScriptedPipe::Command(std::string_view requestHex, std::string_view answerHex, DeviceHandle handle) {
  Idle(handle);
  Send(requestHex, 1, handle);
  return Answer(answerHex, handle);
}

ScriptedPipe& ScriptedPipe::CommandDelivering(std::string_view requestHex, std::string_view answerHex,
                                              uint32_t delivered, DeviceHandle handle) {
  Idle(handle);
  Send(requestHex, 1, handle);
  // Only the read is changed; the status record still announces the full answer. For an answer of
  // 10 bytes with 4 delivered, 10 are announced and asked for, 4 are written to the buffer, and
  // the count still says 10.
  std::vector<Step> steps = AnswerSteps(Bytes(answerHex), handle);
  Step& read = steps.back();
  read.count = *read.length;
  read.reply.resize(std::min<size_t>(delivered, *read.length));
  for (Step& step : steps) Push(std::move(step));
  return *this;
}

// The status record and its read form one group that Handle cycles through: record, read, record
// again. Matching looks at the members, so the outer step's own call field decides nothing.
ScriptedPipe& ScriptedPipe::AnswerForever(std::string_view answerHex, DeviceHandle handle) {
  return Push({.call = Call::kReceive, .forever = true, .group = AnswerSteps(Bytes(answerHex), handle)});
}

// Without a length, the step matches a receive of any size.
ScriptedPipe& ScriptedPipe::FailReceive(uint32_t request, DeviceHandle handle) {
  return Push(ReceiveStep(handle, request, std::nullopt, {}, 0));
}

// The bytes reach the caller's buffer although the result is 0, but no received count is set.
ScriptedPipe& ScriptedPipe::FailReceiveAfterWriting(uint32_t request, std::string_view bytesHex, DeviceHandle handle) {
  return Push(ReceiveStep(handle, request, std::nullopt, Bytes(bytesHex), 0));
}

ScriptedPipe& ScriptedPipe::FailSend(uint32_t request, DeviceHandle handle) {
  return Push(SendStep(handle, request, std::nullopt, 0));
}

// Reports `count` as received, however many bytes are really written.
ScriptedPipe& ScriptedPipe::ReceiveCount(uint32_t request, std::string_view bytesHex, uint32_t count,
                                         DeviceHandle handle) {
  Step step = ReceiveStep(handle, request, std::nullopt, Bytes(bytesHex));
  step.count = count;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::VcomSend(std::string_view bytesHex, uint32_t result, DeviceHandle handle) {
  return Push(SendStep(handle, DERVO_REQUEST_VCOM, Bytes(bytesHex), result));
}

ScriptedPipe& ScriptedPipe::VcomReceive(uint32_t length, std::string_view bytesHex, uint32_t result,
                                        DeviceHandle handle) {
  return Push(ReceiveStep(handle, DERVO_REQUEST_VCOM, length, Bytes(bytesHex), result));
}

// The count has its own signed field. A negative one, such as -1, passes through Dispatch as
// unsigned and is cast back in the entry point.
ScriptedPipe& ScriptedPipe::Enumerate(int32_t count) {
  return Push({.call = Call::kEnumerate, .handle = 0, .value = count});
}

// The index travels in the request field, where Matches compares it.
ScriptedPipe& ScriptedPipe::GetDeviceName(uint32_t index, std::string_view name, uint32_t result) {
  std::vector<uint8_t> text(name.begin(), name.end());
  // The reply is copied as it stands, so it must bring its own terminator.
  text.push_back(0);
  return Push({.call = Call::kGetDeviceName, .handle = 0, .request = index, .reply = text, .result = result});
}

// The expected name has no terminator, just as the entry point records it. The handle to give out
// is kept apart from the step's handle field, which is 0 because an open call carries none.
ScriptedPipe& ScriptedPipe::Open(std::string_view name, DeviceHandle handle, uint32_t result) {
  return Push({.call = Call::kOpen,
               .handle = 0,
               .expect = std::vector<uint8_t>(name.begin(), name.end()),
               .result = result,
               .openHandle = handle});
}

ScriptedPipe& ScriptedPipe::Close(DeviceHandle handle, uint32_t result) {
  return Push({.call = Call::kClose, .handle = handle, .result = result});
}

// Applies to sends and receives only, and moves the fake clock rather than waiting.
ScriptedPipe& ScriptedPipe::EachTransferTakes(uint64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  transferMs_ = ms;
  return *this;
}

std::vector<TransportCall> ScriptedPipe::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// Leaves out Vcom sends; they remain visible in Calls.
std::vector<std::string> ScriptedPipe::SentFrames() const {
  std::vector<std::string> frames;
  for (const auto& call : Calls()) {
    if (call.call == Call::kSend && call.request == DERVO_REQUEST_AVC_COMMAND) frames.push_back(Hex(call.bytes));
  }
  return frames;
}

namespace {

// The call and handle must be equal. The request counts only for calls that carry one, and an
// unset length or expectation accepts anything.
bool Matches(const ScriptedPipe::Step& step, const TransportCall& call) {
  if (step.call != call.call || step.handle != call.handle) return false;
  if ((call.call == Call::kSend || call.call == Call::kReceive || call.call == Call::kGetDeviceName) &&
      step.request != call.request)
    return false;
  if (step.length && *step.length != call.length) return false;
  if (step.expect && *step.expect != call.bytes) return false;
  return true;
}

}  // namespace

// Answers one call from the front of the script: finds the step that matches, removes it unless it
// is a forever step, then plays its result with the lock released.
uint32_t ScriptedPipe::Handle(TransportCall call, uint8_t* out, uint32_t* received) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Recorded before matching, so Calls also shows the calls the script did not expect.
  calls_.push_back(call);
  // Setting the timeouts uses up no step, and scripts need not mention it.
  if (call.call == Call::kSetTimeOut) return 1;

  // Forever steps serve as long as the calls match them, then give way.
  Step* step = nullptr;
  // For example, with NotReadyForever before Send, each status read is served by the first step.
  // The send does not match it, so that step is dropped and the send is compared with its own.
  while (!steps_.empty()) {
    Step& front = steps_.front();
    Step* candidate = front.group.empty() ? &front : &front.group[front.cursor];
    if (Matches(*candidate, call)) {
      step = candidate;
      // After the last member the group starts over: with two members the cursor runs 0, 1, 0.
      if (!front.group.empty()) front.cursor = (front.cursor + 1) % front.group.size();
      break;
    }
    // An ordinary step that does not match stays in front, so the calls that follow are still held
    // against it.
    if (!front.forever) break;
    steps_.pop_front();
  }
  if (step == nullptr) {
    // Described while the lock is held, since another thread may change the steps once it is
    // released.
    const std::string expected = steps_.empty() ? std::string("nothing") : Describe(steps_.front());
    lock.unlock();
    ADD_FAILURE() << "unexpected transfer: " << Describe(call) << "\n  the script expected: " << expected;
    return 0;
  }

  // A copy, because removing the front step destroys what `step` points to.
  const Step served = *step;
  const bool keep = steps_.front().forever;
  if (!keep) steps_.pop_front();
  const uint64_t took = call.call == Call::kSend || call.call == Call::kReceive ? transferMs_ : 0;
  lock.unlock();
  if (took > 0) FakeClock::Advance(took);

  if (call.call == Call::kEnumerate) return static_cast<uint32_t>(served.value);
  if (call.call == Call::kOpen) {
    // `out` is the caller's handle seen as bytes. It is left untouched when the open fails.
    if (served.result != 0 && out != nullptr) std::memcpy(out, &served.openHandle, sizeof served.openHandle);
    return served.result;
  }
  // A receive that fails may have written into the buffer before it failed.
  if (served.result == 0 && call.call == Call::kReceive) usb::CopyOut(served.reply, out, call.length);
  if (served.result == 0) return 0;
  if (call.call == Call::kReceive || call.call == Call::kGetDeviceName) {
    // A device name is written whole; a receive, no more than was asked for.
    const auto room = call.call == Call::kReceive ? call.length : static_cast<uint32_t>(served.reply.size());
    const uint32_t n = usb::CopyOut(served.reply, out, room);
    // The scripted count wins over the number of bytes copied, which is how a step can report more
    // or fewer than it wrote.
    if (received != nullptr) *received = served.count.value_or(n);
  }
  return served.result;
}

}  // namespace dervo::test

// ---- the transport's seven entry points -------------------------------------

using dervo::test::Call;
using dervo::test::Dispatch;
using dervo::test::TransportCall;

extern "C" uint32_t DERVO_CALL HaluUsbSetTimeOut(const uint32_t timeouts[4]) {
  TransportCall call{.call = Call::kSetTimeOut};
  for (int i = 0; i < 4; ++i) {
    // Logged high byte first, so that the hex reads like the number: 5000 is 00 00 13 88.
    for (int b = 3; b >= 0; --b) call.bytes.push_back(static_cast<uint8_t>(timeouts[i] >> (8 * b)));
  }
  return Dispatch(call);
}

extern "C" int32_t DERVO_CALL HaluUsbEnumerateDevices(void) {
  return static_cast<int32_t>(Dispatch({.call = Call::kEnumerate}));
}

extern "C" uint32_t DERVO_CALL HaluUsbGetDeviceName(uint32_t index, char* name) {
  uint32_t count = 0;
  // The count is needed by nobody here: the entry point returns only the result and the text.
  return Dispatch({.call = Call::kGetDeviceName, .request = index}, reinterpret_cast<uint8_t*>(name), &count);
}

extern "C" uint32_t DERVO_CALL HaluUsbOpen(const char* deviceName, DeviceHandle* handle) {
  return Dispatch(
      {.call = Call::kOpen, .bytes = std::vector<uint8_t>(deviceName, deviceName + std::strlen(deviceName))},
      reinterpret_cast<uint8_t*>(handle), nullptr);
}

extern "C" uint32_t DERVO_CALL HaluUsbClose(DeviceHandle handle) {
  return Dispatch({.call = Call::kClose, .handle = handle});
}

extern "C" uint32_t DERVO_CALL HaluUsbControlSend(DeviceHandle handle, uint32_t request, const uint8_t* buffer,
                                                  uint32_t length) {
  TransportCall call{.call = Call::kSend, .handle = handle, .request = request, .length = length};
  // With a null buffer the length is still recorded but no bytes are, so a step that expects bytes
  // does not match.
  if (buffer != nullptr) call.bytes.assign(buffer, buffer + length);
  return Dispatch(call);
}

extern "C" uint32_t DERVO_CALL HaluUsbControlRecive(DeviceHandle handle, uint32_t request, uint8_t* buffer,
                                                    uint32_t length, uint32_t* received) {
  // The length serves twice: Matches compares it with the step, and Handle lets it limit what is
  // written to the buffer.
  return Dispatch({.call = Call::kReceive, .handle = handle, .request = request, .length = length}, buffer, received);
}
