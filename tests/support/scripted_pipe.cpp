#include "scripted_pipe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>


namespace dervo::test {
namespace {

std::mutex gProcessMutex;
std::vector<TransportCall>& ProcessLog() {
  static auto* log = new std::vector<TransportCall>();
  return *log;
}
ScriptedPipe* gActive = nullptr;

const char* RequestName(uint32_t request) {
  switch (request) {
    case 0x80: return "AV/C send";
    case 0x81: return "AV/C receive";
    case 0x01: return "status receive";
    case 0xFF: return "Vcom";
    default: return "request";
  }
}

std::string Describe(const TransportCall& call) {
  char head[96];
  std::snprintf(head, sizeof head, "%s handle %08X request %02X (%s) length %u", call.function.c_str(), call.handle,
                call.request, RequestName(call.request), call.length);
  std::string text = head;
  if (!call.bytes.empty()) text += " bytes [" + Hex(call.bytes) + "]";
  return text;
}

std::string Describe(const ScriptedPipe::Step& step) {
  char head[96];
  std::snprintf(head, sizeof head, "%s handle %08X request %02X (%s)", step.function.c_str(), step.handle,
                step.request, RequestName(step.request));
  std::string text = head;
  if (step.length) text += " length " + std::to_string(*step.length);
  if (step.expect) text += " bytes [" + Hex(*step.expect) + "]";
  return text;
}

uint32_t Dispatch(TransportCall call, uint8_t* out = nullptr, uint32_t* received = nullptr) {
  ScriptedPipe* pipe = nullptr;
  {
    std::lock_guard<std::mutex> lock(gProcessMutex);
    ProcessLog().push_back(call);
    pipe = gActive;
  }
  if (pipe == nullptr) return call.function == "SetTimeOut" ? 1 : 0;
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

ScriptedPipe::~ScriptedPipe() {
  if (!verified_) Verify();
  std::lock_guard<std::mutex> lock(gProcessMutex);
  if (gActive == this) gActive = previous_;
}

void ScriptedPipe::Verify() {
  std::lock_guard<std::mutex> lock(mutex_);
  verified_ = true;
  for (const Step& step : steps_) {
    if (step.forever) continue;
    ADD_FAILURE() << "expected transfer did not happen: " << Describe(step);
  }
}

ScriptedPipe& ScriptedPipe::Push(Step step) {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.push_back(std::move(step));
  return *this;
}

ScriptedPipe& ScriptedPipe::Status(std::string_view recordHex, DeviceHandle handle) {
  Step step;
  step.function = "Receive";
  step.handle = handle;
  step.request = 0x01;
  step.length = 4;
  step.reply = Bytes(recordHex);
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::NotReadyForever(DeviceHandle handle) {
  Step step;
  step.function = "Receive";
  step.handle = handle;
  step.request = 0x01;
  step.length = 4;
  step.reply = Bytes("00 00 00 00");
  step.forever = true;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::Send(std::string_view frameHex, uint32_t result, DeviceHandle handle) {
  Step step;
  step.function = "Send";
  step.handle = handle;
  step.request = 0x80;
  step.expect = Bytes(frameHex);
  step.result = result;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::Receive(uint32_t length, std::string_view answerHex, DeviceHandle handle) {
  Step step;
  step.function = "Receive";
  step.handle = handle;
  step.request = 0x81;
  step.length = length;
  step.reply = Bytes(answerHex);
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::Answer(std::string_view answerHex, DeviceHandle handle) {
  const auto answer = Bytes(answerHex);
  char record[16];
  std::snprintf(record, sizeof record, "01 81 %02X %02X", static_cast<unsigned>(answer.size() & 0xFF),
                static_cast<unsigned>(answer.size() >> 8));
  Status(record, handle);
  return Receive(static_cast<uint32_t>(std::min<size_t>(answer.size(), 512)), answerHex, handle);
}

ScriptedPipe& ScriptedPipe::Command(std::string_view requestHex, std::string_view answerHex, DeviceHandle handle) {
  Idle(handle);
  Send(requestHex, 1, handle);
  return Answer(answerHex, handle);
}

ScriptedPipe& ScriptedPipe::AnswerForever(std::string_view answerHex, DeviceHandle handle) {
  const auto answer = Bytes(answerHex);
  Step status;
  status.function = "Receive";
  status.handle = handle;
  status.request = 0x01;
  status.length = 4;
  status.reply = {0x01, 0x81, static_cast<uint8_t>(answer.size()), static_cast<uint8_t>(answer.size() >> 8)};
  Step read;
  read.function = "Receive";
  read.handle = handle;
  read.request = 0x81;
  read.length = static_cast<uint32_t>(answer.size());
  read.reply = answer;
  Step group;
  group.function = "group";
  group.forever = true;
  group.group = {status, read};
  return Push(std::move(group));
}

ScriptedPipe& ScriptedPipe::FailReceive(uint32_t request, DeviceHandle handle) {
  Step step;
  step.function = "Receive";
  step.handle = handle;
  step.request = request;
  step.result = 0;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::FailSend(uint32_t request, DeviceHandle handle) {
  Step step;
  step.function = "Send";
  step.handle = handle;
  step.request = request;
  step.result = 0;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::ReceiveCount(uint32_t request, std::string_view bytesHex, uint32_t count,
                                         DeviceHandle handle) {
  Step step;
  step.function = "Receive";
  step.handle = handle;
  step.request = request;
  step.reply = Bytes(bytesHex);
  step.count = count;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::VcomSend(std::string_view bytesHex, uint32_t result, DeviceHandle handle) {
  Step step;
  step.function = "Send";
  step.handle = handle;
  step.request = 0xFF;
  step.expect = Bytes(bytesHex);
  step.result = result;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::VcomReceive(uint32_t length, std::string_view bytesHex, uint32_t result,
                                        DeviceHandle handle) {
  Step step;
  step.function = "Receive";
  step.handle = handle;
  step.request = 0xFF;
  step.length = length;
  step.reply = Bytes(bytesHex);
  step.result = result;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::Enumerate(int32_t count) {
  Step step;
  step.function = "Enumerate";
  step.handle = 0;
  step.value = count;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::GetDeviceName(uint32_t index, std::string_view name, uint32_t result) {
  Step step;
  step.function = "GetDeviceName";
  step.handle = 0;
  step.request = index;
  step.reply.assign(name.begin(), name.end());
  step.reply.push_back(0);
  step.result = result;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::Open(std::string_view name, DeviceHandle handle, uint32_t result) {
  Step step;
  step.function = "Open";
  step.handle = 0;
  step.expect = std::vector<uint8_t>(name.begin(), name.end());
  step.openHandle = handle;
  step.result = result;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::Close(DeviceHandle handle, uint32_t result) {
  Step step;
  step.function = "Close";
  step.handle = handle;
  step.result = result;
  return Push(std::move(step));
}

ScriptedPipe& ScriptedPipe::EachTransferTakes(uint64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  transferMs_ = ms;
  return *this;
}

std::vector<TransportCall> ScriptedPipe::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> ScriptedPipe::SentFrames() const {
  std::vector<std::string> frames;
  for (const auto& call : Calls()) {
    if (call.function == "Send" && call.request == 0x80) frames.push_back(Hex(call.bytes));
  }
  return frames;
}

namespace {

bool Matches(const ScriptedPipe::Step& step, const TransportCall& call) {
  if (step.function != call.function || step.handle != call.handle) return false;
  if ((call.function == "Send" || call.function == "Receive" || call.function == "GetDeviceName") &&
      step.request != call.request)
    return false;
  if (step.length && *step.length != call.length) return false;
  if (step.expect && *step.expect != call.bytes) return false;
  return true;
}

}  // namespace

uint32_t ScriptedPipe::Handle(TransportCall call, uint8_t* out, uint32_t* received) {
  std::unique_lock<std::mutex> lock(mutex_);
  calls_.push_back(call);
  if (call.function == "SetTimeOut") return 1;

  // Forever steps serve as long as the calls match them, then give way.
  Step* step = nullptr;
  while (!steps_.empty()) {
    Step& front = steps_.front();
    Step* candidate = front.group.empty() ? &front : &front.group[front.cursor];
    if (Matches(*candidate, call)) {
      step = candidate;
      if (!front.group.empty()) front.cursor = (front.cursor + 1) % front.group.size();
      break;
    }
    if (!front.forever) break;
    steps_.pop_front();
  }
  if (step == nullptr) {
    const std::string expected = steps_.empty() ? std::string("nothing") : Describe(steps_.front());
    lock.unlock();
    ADD_FAILURE() << "unexpected transfer: " << Describe(call) << "\n  the script expected: " << expected;
    return 0;
  }

  const Step served = *step;
  const bool keep = steps_.front().forever;
  if (!keep) steps_.pop_front();
  const uint64_t took = call.function == "Send" || call.function == "Receive" ? transferMs_ : 0;
  lock.unlock();
  if (took > 0) FakeClock::Advance(took);

  if (call.function == "Enumerate") return static_cast<uint32_t>(served.value);
  if (call.function == "Open") {
    if (served.result != 0 && out != nullptr) std::memcpy(out, &served.openHandle, sizeof served.openHandle);
    return served.result;
  }
  if (served.result == 0) return 0;
  if (call.function == "Receive" || call.function == "GetDeviceName") {
    const size_t room = call.function == "Receive" ? call.length : served.reply.size();
    const size_t n = std::min(room, served.reply.size());
    if (out != nullptr && n > 0) std::memcpy(out, served.reply.data(), n);
    if (received != nullptr) *received = served.count.value_or(static_cast<uint32_t>(n));
  }
  return served.result;
}

}  // namespace dervo::test

// ---- the transport's seven entry points -------------------------------------

using dervo::test::Dispatch;
using dervo::test::TransportCall;

static TransportCall MakeCall(const char* function) {
  TransportCall call;
  call.function = function;
  return call;
}

extern "C" uint32_t DERVO_CALL HaluUsbSetTimeOut(const uint32_t timeouts[4]) {
  TransportCall call;
  call.function = "SetTimeOut";
  for (int i = 0; i < 4; ++i) {
    for (int b = 3; b >= 0; --b) call.bytes.push_back(static_cast<uint8_t>(timeouts[i] >> (8 * b)));
  }
  return Dispatch(call);
}

extern "C" int32_t DERVO_CALL HaluUsbEnumerateDevices(void) {
  return static_cast<int32_t>(Dispatch(MakeCall("Enumerate")));
}

extern "C" uint32_t DERVO_CALL HaluUsbGetDeviceName(uint32_t index, char* name) {
  TransportCall call;
  call.function = "GetDeviceName";
  call.request = index;
  uint32_t count = 0;
  return Dispatch(call, reinterpret_cast<uint8_t*>(name), &count);
}

extern "C" uint32_t DERVO_CALL HaluUsbOpen(const char* deviceName, DeviceHandle* handle) {
  TransportCall call;
  call.function = "Open";
  call.bytes.assign(deviceName, deviceName + std::strlen(deviceName));
  return Dispatch(call, reinterpret_cast<uint8_t*>(handle), nullptr);
}

extern "C" uint32_t DERVO_CALL HaluUsbClose(DeviceHandle handle) {
  TransportCall call;
  call.function = "Close";
  call.handle = handle;
  return Dispatch(call);
}

extern "C" uint32_t DERVO_CALL HaluUsbControlSend(DeviceHandle handle, uint32_t request, const uint8_t* buffer,
                                                  uint32_t length) {
  TransportCall call;
  call.function = "Send";
  call.handle = handle;
  call.request = request;
  call.length = length;
  if (buffer != nullptr) call.bytes.assign(buffer, buffer + length);
  return Dispatch(call);
}

extern "C" uint32_t DERVO_CALL HaluUsbControlRecive(DeviceHandle handle, uint32_t request, uint8_t* buffer,
                                                    uint32_t length, uint32_t* received) {
  TransportCall call;
  call.function = "Receive";
  call.handle = handle;
  call.request = request;
  call.length = length;
  return Dispatch(call, buffer, received);
}
