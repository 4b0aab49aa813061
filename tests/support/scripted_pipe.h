/* SPDX-License-Identifier: MIT */
// The scripted control pipe: a stand-in for the transport library that plays
// the recorder's side, byte for byte, from a script written in hex.
//
// A test states every transfer it expects the library to make, in order, and
// what the recorder gives back; any transfer the script did not expect, or an
// expected one that did not happen, fails the test.
//
//   ScriptedPipe pipe;
//   pipe.Command("00 18 08 10 18 01 01 00", "09 18 08 10 18 01 01 00");
//   EXPECT_TRUE(OpenDescriptor(kHandle, ListDescriptor(0x1801), kSubfunctionReadOpen));
//
// Command() is the usual exchange of one command: an idle status record (the
// drain before the send), the frame sent with request 0x80, a status record
// announcing the answer, and the answer read with request 0x81. The lower
// steps build any other exchange. The recorder's records and answers are
// those of usb/recorder_pipe.h.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DervoUSB.h"
#include "fake_clock.h"
#include "hex.h"

namespace dervo::test {

inline constexpr DeviceHandle kHandle = 0x00C0FFEE;

// The transport's seven functions.
enum class Call { kSetTimeOut, kEnumerate, kGetDeviceName, kOpen, kClose, kSend, kReceive };

// One call the library made into the transport.
struct TransportCall {
  Call call = Call::kSetTimeOut;
  DeviceHandle handle = 0;
  uint32_t request = 0;
  uint32_t length = 0;
  std::vector<uint8_t> bytes{};  // sent bytes, or the time-outs, or the name
};

// Every transport call since the process started, the attach step's
// HaluUsbSetTimeOut included.
std::vector<TransportCall> ProcessCalls();

class ScriptedPipe {
 public:
  ScriptedPipe();
  ~ScriptedPipe();  // fails the test if steps are left over
  ScriptedPipe(const ScriptedPipe&) = delete;
  ScriptedPipe& operator=(const ScriptedPipe&) = delete;

  // ---- one command --------------------------------------------------------
  // Idle drain, send, ready status, answer.
  ScriptedPipe& Command(std::string_view requestHex, std::string_view answerHex, DeviceHandle handle = kHandle);
  // The same, from a transport that reports the whole answer received but
  // writes only its first `delivered` bytes into the buffer.
  ScriptedPipe& CommandDelivering(std::string_view requestHex, std::string_view answerHex, uint32_t delivered,
                                  DeviceHandle handle = kHandle);
  // The status announcing `answerHex` and its read with request 0x81.
  ScriptedPipe& Answer(std::string_view answerHex, DeviceHandle handle = kHandle);

  // ---- single transfers -----------------------------------------------------
  // A status read (request 0x01, 4 bytes asked) answered with these bytes;
  // fewer or more than 4 report that count.
  ScriptedPipe& Status(std::string_view recordHex, DeviceHandle handle = kHandle);
  ScriptedPipe& Idle(DeviceHandle handle = kHandle) { return Status("00 00 00 00", handle); }
  // "Nothing ready" for any number of reads, until the library stops asking.
  ScriptedPipe& NotReadyForever(DeviceHandle handle = kHandle);
  // An AV/C send (request 0x80) of exactly these bytes.
  ScriptedPipe& Send(std::string_view frameHex, uint32_t result = 1, DeviceHandle handle = kHandle);
  // An AV/C answer read (request 0x81) asking for `length` bytes.
  ScriptedPipe& Receive(uint32_t length, std::string_view answerHex, DeviceHandle handle = kHandle);
  // The same answer for any number of reads: status and read, repeated.
  ScriptedPipe& AnswerForever(std::string_view answerHex, DeviceHandle handle = kHandle);
  // A transfer of this kind that fails (result 0).
  ScriptedPipe& FailReceive(uint32_t request, DeviceHandle handle = kHandle);
  ScriptedPipe& FailSend(uint32_t request, DeviceHandle handle = kHandle);
  // A receive that writes these bytes into the buffer, then fails.
  ScriptedPipe& FailReceiveAfterWriting(uint32_t request, std::string_view bytesHex, DeviceHandle handle = kHandle);
  // The commonest of them: the status read, the answer read, the command send.
  ScriptedPipe& FailStatus(DeviceHandle handle = kHandle) { return FailReceive(DERVO_REQUEST_STATUS, handle); }
  ScriptedPipe& FailAnswer(DeviceHandle handle = kHandle) { return FailReceive(DERVO_REQUEST_AVC_RESPONSE, handle); }
  ScriptedPipe& FailCommand(DeviceHandle handle = kHandle) { return FailSend(DERVO_REQUEST_AVC_COMMAND, handle); }
  // A receive whose transport reports `count` bytes, whatever it wrote.
  ScriptedPipe& ReceiveCount(uint32_t request, std::string_view bytesHex, uint32_t count,
                             DeviceHandle handle = kHandle);
  // Vcom (request 0xFF): a send of these bytes, a receive of `length`.
  ScriptedPipe& VcomSend(std::string_view bytesHex, uint32_t result = 1, DeviceHandle handle = kHandle);
  ScriptedPipe& VcomReceive(uint32_t length, std::string_view bytesHex, uint32_t result = 1,
                            DeviceHandle handle = kHandle);

  // Every control transfer from now on takes `ms` of the fake clock, as a
  // recorder that answers each one late (a FakeClock must be in force).
  ScriptedPipe& EachTransferTakes(uint64_t ms);

  // ---- sessions -------------------------------------------------------------
  ScriptedPipe& Enumerate(int32_t count);
  ScriptedPipe& GetDeviceName(uint32_t index, std::string_view name, uint32_t result = 1);
  ScriptedPipe& Open(std::string_view name, DeviceHandle handle, uint32_t result = 1);
  ScriptedPipe& Close(DeviceHandle handle, uint32_t result = 1);

  // Every call made while this pipe was active.
  std::vector<TransportCall> Calls() const;
  // The AV/C frames sent, in hex, in order.
  std::vector<std::string> SentFrames() const;
  // Fails the test now if steps are left; the destructor does it too.
  void Verify();
  // Instead of Verify: the steps left, described, for a test that compares
  // how far two runs got.
  std::vector<std::string> TakeUnused();

  struct Step;
  // The transport's entry points land here.
  uint32_t Handle(TransportCall call, uint8_t* out, uint32_t* received);

 private:
  // Every step of a script enters here.
  ScriptedPipe& Push(Step step);

  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  std::vector<TransportCall> calls_;
  bool verified_ = false;
  uint64_t transferMs_ = 0;
  ScriptedPipe* previous_ = nullptr;  // a pipe made inside another's scope stands in for it until it ends
};

// One expected call and what the transport gives back; the fields a call
// does not use keep their defaults. A group step is repeated as a whole.
struct ScriptedPipe::Step {
  Call call = Call::kSend;
  DeviceHandle handle = kHandle;
  uint32_t request = 0;                          // the request code, or GetDeviceName's index
  std::optional<uint32_t> length{};              // the length the library must ask for
  std::optional<std::vector<uint8_t>> expect{};  // the bytes the library must send / the name it opens
  std::vector<uint8_t> reply{};                  // bytes given back
  std::optional<uint32_t> count{};               // count reported, when it differs from what was written
  uint32_t result = 1;
  int32_t value = 0;            // Enumerate's count
  DeviceHandle openHandle = 0;  // Open's handle
  bool forever = false;         // matches any number of times
  std::vector<Step> group{};    // a repeated group (AnswerForever)
  size_t cursor = 0;            // next member of the group
};

}  // namespace dervo::test
