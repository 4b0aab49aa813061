// SPDX-License-Identifier: MIT
#include "fuzz_transport.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "DervoUSB.h"
#include "defined_bytes.h"
#include "fake_clock.h"
#include "usb/recorder_pipe.h"

namespace dervo::fuzz {
namespace {

// The cap on the payload of kEchoData, kRaw and kCount. A length of 5000 takes 1024 bytes, and the
// bytes after them stay in the input for the next read.
constexpr size_t kRawMax = 1024;

// One decoded reply. The kind decides which fields were read, and the others keep their defaults.
// Without a count, the receive reports as many bytes as it copied.
struct Decoded {
  Reply kind = Reply::kFail;
  uint8_t code = 0;
  uint16_t number = 0;  // length, announced or position
  uint8_t value = 0;
  std::vector<uint8_t> bytes;
  std::optional<uint32_t> count;
};

// The three kinds of read, each with its own repeat.
enum ReadKind { kStatusRead, kAnswerRead, kOtherRead, kReadKinds };

FuzzInput* gInput = nullptr;
// Once set, a repeat answers its kind of read without taking input, until StartRun clears it.
std::optional<Decoded> gRepeat[kReadKinds];
// Starting a run does not clear the frame, so an answer read before the run's first command echoes
// an earlier export's frame. The replay therefore has to put it back.
std::vector<uint8_t> gLastFrame;
RunStats gStats;
uint64_t gRunStart = 0;
// What the run began with, for its honest replay.
std::vector<uint8_t> gRunFirstFrame;
bool gHonest = false;

std::optional<test::FakeClock> gClock;

// With no input attached the stream is empty and reads as zeros, so sends and receives fail.
FuzzInput& In() {
  static FuzzInput empty(nullptr, 0);
  return gInput != nullptr ? *gInput : empty;
}

// Runs before a command resets sinceCommand, so the command's own send counts in the gap it ends:
// a command, three receives and a command give 4.
void CountTransfer() {
  test::FakeClock::Advance(kTransferMs);
  ++gStats.transfers;
  ++gStats.sinceCommand;
  gStats.mostBetweenCommands = std::max(gStats.mostBetweenCommands, gStats.sinceCommand);
}

// The order and widths of these reads are the input format, so changing them changes what existing
// seeds mean. A kind byte of 12 gives 12 % 10 = 2, kNotReady.
Decoded Decode(FuzzInput& in) {
  Decoded d;
  d.kind = static_cast<Reply>(in.U8() % static_cast<uint8_t>(Reply::kKinds));
  switch (d.kind) {
    case Reply::kAnnounce:
      d.code = in.U8();
      d.number = in.U16();
      break;
    case Reply::kEchoData:
      d.code = in.U8();
      d.number = in.U16();
      d.bytes = in.Bytes(std::min<size_t>(in.U16(), kRawMax));
      break;
    case Reply::kEchoExtra:
      d.code = in.U8();
      d.bytes = in.Bytes(in.U8());
      break;
    case Reply::kEchoMutate:
      d.number = in.U16();
      d.value = in.U8();
      break;
    case Reply::kRaw:
      d.bytes = in.Bytes(std::min<size_t>(in.U16(), kRawMax));
      break;
    case Reply::kCount:
      d.bytes = in.Bytes(std::min<size_t>(in.U16(), kRawMax));
      d.count = in.U32();
      break;
    default:
      break;
  }
  return d;
}

// The reply to this read: the repeat of its kind, or the next one in the input.
Decoded NextReply(ReadKind kind) {
  // Looked up before the input, so a repeated reply costs no bytes.
  if (gRepeat[kind]) return *gRepeat[kind];
  Decoded d = Decode(In());
  if (d.kind != Reply::kRepeat) return d;
  // A repeat of a repeat is one repeat; the input bounds the chain.
  do {
    d = Decode(In());
  } while (d.kind == Reply::kRepeat && !In().Empty());
  // The input ended on a repeat byte with no reply after it, so the repeat becomes a lasting
  // failure.
  if (d.kind == Reply::kRepeat) d.kind = Reply::kFail;
  gRepeat[kind] = d;
  return d;
}

uint8_t Code(uint8_t pick) { return kReplyCodes[pick % 8]; }
uint8_t Yes(const std::vector<uint8_t>& frame) {
  // ACCEPTED to CONTROL, else STABLE / IMPLEMENTED
  return !frame.empty() && frame[0] == 0x00 ? usb::kResponseAccepted : usb::kResponseStable;
}

std::vector<uint8_t> Echo(uint8_t code) { return usb::EchoAnswer(gLastFrame, code); }

std::vector<uint8_t> Record(const usb::StatusRecord& record) { return {record.begin(), record.end()}; }

std::vector<uint8_t> StatusRecord(const Decoded& d) {
  switch (d.kind) {
    case Reply::kReady:
      return Record(usb::AnnounceAnswer(DERVO_ANSWER_BUFFER_SIZE));
    case Reply::kNotReady:
      return Record(usb::kNothingWaits);
    case Reply::kAnnounce:
      return Record(usb::AnnounceAnswer(d.number));
    case Reply::kEchoData:
      // The code goes in as read, while Answer maps it through kReplyCodes.
      return Record(usb::MakeStatusRecord(0x01, d.code, d.number));
    case Reply::kEchoExtra:
      return Record(usb::MakeStatusRecord(0x01, DERVO_STATUS_ACCEPTED, 0));
    case Reply::kEchoMutate:
      return Record(usb::MakeStatusRecord(0x00, DERVO_STATUS_ANSWER_WAITS, d.number));
    default:
      return d.bytes;
  }
}

std::vector<uint8_t> Answer(const Decoded& d) {
  switch (d.kind) {
    case Reply::kReady:
      return Echo(Yes(gLastFrame));
    case Reply::kNotReady:
      return Echo(0x0F);
    case Reply::kAnnounce:
      return Echo(Code(d.code));
    case Reply::kEchoData: {
      std::vector<uint8_t> frame = Echo(Code(d.code));
      // data_length: the two bytes before the two address bytes that end a read request.
      if (frame.size() >= 7) {
        // High byte first. In a 17-byte request an announced 5 puts 00 05 in bytes 13 and 14,
        // before the address in 15 and 16.
        frame[frame.size() - 4] = static_cast<uint8_t>(d.number >> 8);
        frame[frame.size() - 3] = static_cast<uint8_t>(d.number);
      }
      frame.insert(frame.end(), d.bytes.begin(), d.bytes.end());
      return frame;
    }
    case Reply::kEchoExtra:
      return usb::EchoAnswer(gLastFrame, Code(d.code), d.bytes);
    case Reply::kEchoMutate: {
      std::vector<uint8_t> frame = Echo(Yes(gLastFrame));
      // The modulo keeps the position inside the frame, and the test for empty avoids dividing by
      // zero.
      if (!frame.empty()) frame[d.number % frame.size()] = d.value;
      return frame;
    }
    default:
      return d.bytes;
  }
}

// A failed receive still counts as a transfer and takes its time, but leaves the buffer and the
// received count as they were.
uint32_t Receive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t* received) {
  CountTransfer();
  const ReadKind kind = request == DERVO_REQUEST_STATUS         ? kStatusRead
                        : request == DERVO_REQUEST_AVC_RESPONSE ? kAnswerRead
                                                                : kOtherRead;
  const Decoded d = NextReply(kind);
  if (d.kind == Reply::kFail) return 0;
  const std::vector<uint8_t> reply = kind == kStatusRead ? StatusRecord(d) : kind == kAnswerRead ? Answer(d) : d.bytes;
  const uint32_t n = usb::CopyOut(reply, buffer, length);
  const uint32_t count = d.count.value_or(n);
  // With 16 bytes asked for, 2 held and 4 reported, bytes 2 and 3 are the lie. A count of 20
  // exceeds the length, so it is passed on without being marked.
  if (n < count && count <= length) {
    if (!gHonest) {
      gStats.lied = true;
    } else if (buffer != nullptr) {
      std::memset(buffer + n, 0, count - n);
    }
  }
  if (received != nullptr) *received = count;
  return 1;
}

// A run's start: repeats end, counts start from zero.
void StartRun(bool honest) {
  for (auto& repeat : gRepeat) repeat.reset();
  gStats = RunStats{};
  gHonest = honest;
}

}  // namespace

void Attach(FuzzInput* input) {
  gClock.emplace();
  gInput = input;
}
void Detach() {
  gInput = nullptr;
  gClock.reset();
}

void BeginRun() {
  StartRun(false);
  gRunStart = test::FakeClock::Now();
  gRunFirstFrame = gLastFrame;
}

// Restores the clock and the last frame but not the position in the input, which this function
// leaves to its caller.
void ReplayRunHonestly() {
  StartRun(true);
  test::FakeClock::Set(gRunStart);
  gLastFrame = gRunFirstFrame;
}

// The elapsed time is worked out on each call, so a reference kept from an earlier call holds the
// older figure.
const RunStats& Stats() {
  gStats.elapsedMs = test::FakeClock::Now() - gRunStart;
  return gStats;
}

}  // namespace dervo::fuzz

using namespace dervo::fuzz;

// Counts no transfer and reads no input, so it takes no fake time.
extern "C" uint32_t DERVO_CALL HaluUsbSetTimeOut(const uint32_t* /*timeouts*/) { return 1; }

extern "C" int32_t DERVO_CALL HaluUsbEnumerateDevices(void) {
  CountTransfer();
  // All 32 bits come from the input, so the number of devices can be negative.
  return static_cast<int32_t>(In().U32());
}

extern "C" uint32_t DERVO_CALL HaluUsbGetDeviceName(uint32_t /*index*/, char* name) {
  CountTransfer();
  if (In().U8() == 0) return 0;
  // The transport's contract: at most DERVO_DEVICE_NAME_MAX bytes with the zero.
  const std::vector<uint8_t> text = In().Bytes(In().U8() % DERVO_DEVICE_NAME_MAX);
  std::copy(text.begin(), text.end(), name);
  name[text.size()] = 0;
  return 1;
}

extern "C" uint32_t DERVO_CALL HaluUsbOpen(const char* /*deviceName*/, DeviceHandle* handle) {
  CountTransfer();
  if (In().U8() == 0) return 0;
  *handle = In().U32();
  return 1;
}

extern "C" uint32_t DERVO_CALL HaluUsbClose(DeviceHandle /*handle*/) {
  CountTransfer();
  return In().U8();
}

extern "C" uint32_t DERVO_CALL HaluUsbControlSend(DeviceHandle /*handle*/, uint32_t request, const uint8_t* buffer,
                                                  uint32_t length) {
  CountTransfer();
  // The command is counted and its frame kept before the result is read, so a send that then fails
  // still leaves the frame that later answers echo.
  if (request == DERVO_REQUEST_AVC_COMMAND) {
    ++gStats.commands;
    gStats.sinceCommand = 0;
    gLastFrame.assign(buffer, buffer + length);
    gStats.frames.push_back(gLastFrame);
  }
  // Keeps the first undefined send alone. The frame is already in the list, so the number in the
  // text counts from 1.
  if (buffer != nullptr && !Defined(buffer, length) && gStats.undefinedSend.empty()) {
    gStats.undefinedSend = request == DERVO_REQUEST_AVC_COMMAND
                               ? "AV/C frame " + std::to_string(gStats.frames.size())
                               : "the bytes sent with request " + std::to_string(request);
  }
  return In().U8();
}

extern "C" uint32_t DERVO_CALL HaluUsbControlRecive(DeviceHandle /*handle*/, uint32_t request, uint8_t* buffer,
                                                    uint32_t length, uint32_t* received) {
  return Receive(request, buffer, length, received);
}
