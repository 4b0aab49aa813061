// SPDX-License-Identifier: MIT
#include "export_cases.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DervoAPI.h"
#include "avc/exchange.h"
#include "codec/title_codec.h"
#include "core/frame.h"
#include "defined_bytes.h"
#include "fuzz_transport.h"
#include "hex.h"
#include "platform/platform.h"
#include "stale_stack.h"
#include "titles/title_transfer.h"

namespace dervo::fuzz {
namespace {

// ---- bounds -------------------------------------------------------------------

// One command's transfers: the exchange gives up after kInterimLimitMs of
// INTERIM answers, and a poll that began just before that after kPollLimitMs
// more; each transfer takes kTransferMs. A few more for the drain and the send.
constexpr uint64_t kMaxTransfersPerCommand = (kInterimLimitMs + kPollLimitMs) / kTransferMs + 8;

// A title read takes one command and then one for each piece, of at least
// kReadPieceMin bytes while more are left; a write at most one round for each
// kWritePieceMin bytes of a piece and one more when the recorder asks for the
// rest of a piece it took whole.
constexpr uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
// CeilDiv counts a short last piece as a whole one: 10 bytes in pieces of 4 give (10 + 3) / 4 = 3
// commands, where plain division would give 2 and set the bound too low.
constexpr uint32_t kReadTitleCommands = 1 + CeilDiv(kTitleTextMax, kReadPieceMin);
// The first factor is the number of full-size pieces in the longest title, the second the most
// rounds one such piece can take; their product bounds the whole write.
constexpr uint32_t kWriteTitleCommands =
    CeilDiv(kTitleTextMax, kWritePieceMax) * (CeilDiv(kWritePieceMax, kWritePieceMin) + 1);
// One command before the title read and one after it are allowed on top of the read itself.
constexpr uint32_t kReadInList = 1 + kReadTitleCommands + 1;
// The same allowance of one command either side, for a write. An export that reads and then writes
// adds this to kReadInList in the table.
constexpr uint32_t kWriteInList = 1 + kWriteTitleCommands + 1;

// ---- arguments ------------------------------------------------------------------

constexpr size_t kTextMax = 4096;
// Caps the frames drawn by Frame, and also the receive lengths, which are taken modulo kFrameMax +
// 1 so that 1024 itself can still come up.
constexpr size_t kFrameMax = 1024;

// The name of the export being run. RunOneExport sets it before the first check, so that Fail can
// say which export broke a rule.
const char* gCurrent = "";

// Ends the process, so no check needs a way to carry on after a failure. Code after a failed
// comparison relies on this, such as the loops in RequireSameRun that index two vectors of equal
// size.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "\n*** invariant broken by %s: %s\n", gCurrent, what.c_str());
  std::fflush(stderr);
  std::abort();
}

// For fixed messages. Checks whose message is put together from values test the condition
// themselves and call Fail, so that a passing run builds no strings.
void Require(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// Spends one input byte: an odd value means a null pointer, an even one a real buffer. The byte is
// spent either way, ahead of whatever the argument draws next.
bool Null(FuzzInput& in) { return (in.U8() & 1) != 0; }

// A host's out pointer, null or backed by a buffer of exactly one T. Callers that look at the
// result after the export must allow for null.
template <typename T>
T* Out(FuzzInput& in, HostBuffers& b, const char* what) {
  return Null(in) ? nullptr : b.Out<T>(what);
}
// Like Out, but for a buffer whose size is known only by the caller. The size takes no part in the
// null draw.
uint8_t* OutBytes(FuzzInput& in, HostBuffers& b, size_t size, const char* what) {
  return Null(in) ? nullptr : b.Out(what, size);
}
// Draws the null byte, then a 16-bit length, then the text. A drawn length of 5000 is cut to
// kTextMax, 4096. Changing the order of these draws changes what every stored input means.
const char* Text(FuzzInput& in, HostBuffers& b, const char* what) {
  if (Null(in)) return nullptr;
  const std::vector<uint8_t> bytes = in.Bytes(std::min<size_t>(in.U16(), kTextMax));
  return reinterpret_cast<const char*>(b.In(what, bytes, true));
}
// Draws a buffer and sets length to match it. A null pointer comes with a length of its own
// instead, so the library also meets null together with a length that is not zero.
const uint8_t* Frame(FuzzInput& in, HostBuffers& b, const char* what, uint32_t& length) {
  if (Null(in)) {
    // Not capped by kFrameMax: with no buffer behind it, the length can be anything from 0 to
    // 65535.
    length = in.U16();
    return nullptr;
  }
  const std::vector<uint8_t> bytes = in.Bytes(std::min<size_t>(in.U16(), kFrameMax));
  // Taken from the bytes really drawn, not from the length asked for, so the export is never told
  // of more than the buffer holds.
  length = static_cast<uint32_t>(bytes.size());
  return b.In(what, bytes, false);
}
// A request code for the dispatchers: mostly the ones they know.
uint32_t Request(FuzzInput& in) {
  // Three of the four remainders give a known code; the fourth spends four more input bytes on a
  // free one, which may by chance be a known code too.
  switch (in.U8() % 4) {
    case 0:
      return DERVO_REQUEST_AVC_COMMAND;
    case 1:
      return DERVO_REQUEST_AVC_RESPONSE;
    case 2:
      return DERVO_REQUEST_VCOM;
    default:
      return in.U32();
  }
}

// A host string the library filled must end within its buffer.
void RequireTerminated(const void* buffer, size_t size, const char* what) {
  // The search stops at size, so a string without its zero is reported rather than read past. A
  // null buffer passes, as there is nothing to look at.
  if (buffer != nullptr) Require(std::memchr(buffer, 0, size) != nullptr, what);
}

// The host must read the answer after a good send, as the header says;
// otherwise the gate stays taken by design.
void ReadAnswerAfterSend(DeviceHandle h, uint32_t sent, HostBuffers& b) {
  // A send that returned 0 leaves no answer to collect. After any other count, skipping the read
  // would make CheckInvariants report the gate as left taken.
  if (sent == 0) return;
  uint32_t received = 0;
  // The read's own result is dropped, but its buffer belongs to the run's HostBuffers and so is
  // checked with the rest.
  DervoUsbAvcRecv(h, b.Out("the answer buffer after a send", DERVO_ANSWER_BUFFER_SIZE), DERVO_ANSWER_BUFFER_SIZE,
                  &received);
}

// Any 32-bit value, not limited to handles that an open gave out.
uint32_t Handle(FuzzInput& in) { return in.U32(); }

// Shared by the two exports that fill a MusicInfo, so both decode the input alike. They differ in
// how they report success, which is why each has its own convention in the table.
int64_t RunMusicAttribution(FuzzInput& in, HostBuffers& b, bool asInfo) {
  const DeviceHandle h = Handle(in);
  const uint32_t track = in.U32();
  MusicInfo* info = Out<MusicInfo>(in, b, "MusicInfo");
  // Registered before the export runs, because the reserved bytes are judged afterwards, when
  // CheckInvariants calls buffers.Check().
  if (info != nullptr) b.Untouched(info->reserved, sizeof info->reserved, "MusicInfo.reserved");
  if (asInfo) return DervoGetMusicInfo(h, track, info);
  return DervoGetMusicAttribution(h, track, info);
}

// ---- the table ------------------------------------------------------------------

using C = Convention;

// Each row holds a name, the convention its result must keep, the most commands it may send and
// the call itself. Arguments are drawn into locals first, and no call has more than one argument
// that draws: C++ leaves the order of evaluating arguments open, so two draws in one call could
// decode an input differently under another compiler. Row order matters too, since an input picks
// its export by index, and inserting a row shifts those after it.
const std::vector<ExportCase> kCases = {
    {"DervoGetLastError", C::kPassThrough, 0, [](FuzzInput&, HostBuffers&) -> int64_t { return DervoGetLastError(); }},
    {"DervoIsRetriable", C::kFlag, 0,
     [](FuzzInput& in, HostBuffers&) -> int64_t { return DervoIsRetriable(in.U32()); }},
    {"SetBusy", C::kPassThrough, 0,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const uint32_t flag = in.U32();
       const uint32_t r = SetBusy(flag);
       // Any flag but 0 must come back as 1, so a flag of 7 gives 1 and not 7. The gate is free at
       // this point because CheckInvariants ended the run before this one if it was not.
       Require(r == (flag != 0 ? 1u : 0u), "SetBusy on a free gate");
       if (flag != 0) SetBusy(0);  // the host gives back what it took
       return r;
     }},
    {"DervoEnumerateDevice", C::kPassThrough, 0,
     [](FuzzInput&, HostBuffers&) -> int64_t { return DervoEnumerateDevice(); }},
    {"DervoGetDeviceName", C::kPassThrough, 0,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const uint32_t index = in.U32();
       // The export takes no size for this buffer, so it always gets the full
       // DERVO_DEVICE_NAME_MAX.
       char* name = reinterpret_cast<char*>(OutBytes(in, b, DERVO_DEVICE_NAME_MAX, "the device name"));
       const uint32_t r = DervoGetDeviceName(index, name);
       if (r != 0) RequireTerminated(name, DERVO_DEVICE_NAME_MAX, "device name without its zero");
       return r;
     }},
    {"DervoOpen", C::kPassThrough, 0,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const char* name = Text(in, b, "the device name");
       return DervoOpen(name, Out<DeviceHandle>(in, b, "the handle"));
     }},
    {"DervoClose", C::kFlag, 0, [](FuzzInput& in, HostBuffers&) -> int64_t { return DervoClose(Handle(in)); }},
    {"DervoUsbAvcSend", C::kPassThrough, 1,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       uint32_t length = 0;
       const uint8_t* frame = Frame(in, b, "the frame", length);
       // The result is kept because it decides whether an answer must be read before the case
       // returns.
       const uint32_t r = DervoUsbAvcSend(h, frame, length);
       ReadAnswerAfterSend(h, r, b);
       return r;
     }},
    {"DervoUsbAvcRecv", C::kFlag, 0,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       uint8_t* buffer = OutBytes(in, b, DERVO_ANSWER_BUFFER_SIZE, "the answer buffer");
       // Drawn apart from the buffer, which is DERVO_ANSWER_BUFFER_SIZE bytes whatever this says.
       // The export therefore meets lengths both smaller and far larger than the real room.
       const uint32_t length = in.U32();
       return DervoUsbAvcRecv(h, buffer, length, Out<uint32_t>(in, b, "the received count"));
     }},
    {"DervoUsbVcomSend", C::kPassThrough, 0,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       uint32_t length = 0;
       const uint8_t* buffer = Frame(in, b, "the Vcom bytes", length);
       return DervoUsbVcomSend(h, buffer, length);
     }},
    {"DervoUsbVcomRecv", C::kPassThrough, 0,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       // Gives 0 to 1024: a drawn 1024 stays 1024, and 1025 becomes 0. The buffer is made exactly
       // this long, so one byte written past the length is already outside it.
       const uint32_t length = in.U16() % (kFrameMax + 1);
       uint8_t* buffer = OutBytes(in, b, length, "the Vcom buffer");
       return DervoUsbVcomRecv(h, buffer, length, Out<uint32_t>(in, b, "the received count"));
     }},
    {"DervoUsbControlSend", C::kPassThrough, 1,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t request = Request(in);
       uint32_t length = 0;
       const uint8_t* buffer = Frame(in, b, "the bytes sent", length);
       const uint32_t r = DervoUsbControlSend(h, request, buffer, length);
       // Among the request codes, the AV/C command is the one followed by an answer read here,
       // just as after DervoUsbAvcSend.
       if (request == DERVO_REQUEST_AVC_COMMAND) ReadAnswerAfterSend(h, r, b);
       return r;
     }},
    {"DervoUsbControlRecv", C::kPassThrough, 0,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t request = Request(in);
       const uint32_t length = in.U16() % (kFrameMax + 1);
       // An AV/C answer needs room for a whole one whatever the length says.
       const size_t room =
           request == DERVO_REQUEST_AVC_RESPONSE ? std::max<size_t>(length, DERVO_ANSWER_BUFFER_SIZE) : length;
       uint8_t* buffer = OutBytes(in, b, room, "the buffer");
       // The export is told the drawn length, not the room: an AV/C answer asked for with length
       // 10 still has DERVO_ANSWER_BUFFER_SIZE bytes behind it.
       return DervoUsbControlRecv(h, request, buffer, length, Out<uint32_t>(in, b, "the received count"));
     }},
    {"DervoCtrlRecvEmpty", C::kFlag, 0,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoCtrlRecvEmpty(h, Out<uint8_t>(in, b, "the value"));
     }},
    {"DervoGetDiscCount", C::kCount, 3,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const int32_t r = DervoGetDiscCount(Handle(in));
       Require(r >= -1 && r <= 1, "disc count other than -1, 0 or 1");
       return r;
     }},
    {"DervoFileCount", C::kCount, 3,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const int32_t r = DervoFileCount(Handle(in));
       // Only the upper end is tested here; negative results are left to the convention check in
       // CheckInvariants.
       Require(r <= 65535, "track count above 65535");
       return r;
     }},
    {"DervoWriteProtected", C::kFlag, 3,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       uint32_t* flag = Out<uint32_t>(in, b, "isProtected");
       const uint32_t r = DervoWriteProtected(h, flag);
       // The flag is looked at only after success, as a failed call promises nothing about it. A
       // null pointer is expected to have made the call return 0.
       if (r != 0) Require(*flag <= 1, "write-protect flag other than 0 or 1");
       return r;
     }},
    {"DervoGetRecordingParameters", C::kFlag, 3,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       // Each of the four pointers draws its own null byte, so every mix of null and real pointers
       // can occur.
       char* codec = reinterpret_cast<char*>(OutBytes(in, b, 4, "the codec name"));
       uint32_t* channels = Out<uint32_t>(in, b, "channels");
       uint32_t* bitRate = Out<uint32_t>(in, b, "bitRate");
       uint16_t* modeWord = Out<uint16_t>(in, b, "modeWord");
       return DervoGetRecordingParameters(h, codec, channels, bitRate, modeWord);
     }},
    {"DervoFileSpace", C::kCount, 6,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       // Space wraps at 32 bits and is read unsigned past -1, as the header says.
       const int32_t r = DervoFileSpace(h, static_cast<int32_t>(in.U32()));
       // Widens a large free space to its unsigned value while keeping -1 as the failure: -2
       // becomes 4294967294, and -1 stays -1. Without this, a large space would look like a
       // negative result to the convention check.
       return r < -1 ? int64_t{static_cast<uint32_t>(r)} : r;
     }},
    {"DervoGetDeviceInfo", C::kFlag, 6,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       DeviceInfo* info = Out<DeviceInfo>(in, b, "DeviceInfo");
       if (info != nullptr) b.Untouched(info->reserved, sizeof info->reserved, "DeviceInfo.reserved");
       return DervoGetDeviceInfo(h, info);
     }},
    {"DervoGetMusicAttribution", C::kFlag, 5,
     [](FuzzInput& in, HostBuffers& b) -> int64_t { return RunMusicAttribution(in, b, false); }},
    {"DervoGetMusicDuration", C::kFlag, 3,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t track = in.U32();
       return DervoGetMusicDuration(h, track, Out<uint32_t>(in, b, "durationMs"));
     }},
    {"DervoGetMusicInfo", C::kZeroOrMinusOne, 5,
     [](FuzzInput& in, HostBuffers& b) -> int64_t { return RunMusicAttribution(in, b, true); }},
    {"DervoGetPlayCounter", C::kFlag, 3,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       uint32_t* track = Out<uint32_t>(in, b, "track");
       return DervoGetPlayCounter(h, track, Out<uint32_t>(in, b, "positionMs"));
     }},
    {"DervoGetDiscOperatingModeStatus", C::kFlag, 3,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoGetDiscOperatingModeStatus(h, Out<uint8_t>(in, b, "status"));
     }},
    {"DervoCalcFileSizeOnDervo", C::kPassThrough, 0,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       // Two draws in one declaration are fine: unlike call arguments, declarators are evaluated
       // from left to right.
       const uint32_t fileSize = in.U32(), reserved1 = in.U32();
       const char* codec = Text(in, b, "the codec name");
       const uint32_t reserved2 = in.U32(), bitRate = in.U32();
       return DervoCalcFileSizeOnDervo(fileSize, reserved1, codec, reserved2, bitRate);
     }},
    {"DervoGetDiscName", C::kFlag, kReadInList,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       char* buffer = reinterpret_cast<char*>(OutBytes(in, b, DERVO_TITLE_BUFFER_SIZE, "the title buffer"));
       const uint32_t r = DervoGetDiscName(h, buffer, in.U32());
       // The search covers the whole buffer, not just the length the export was given.
       if (r != 0) RequireTerminated(buffer, DERVO_TITLE_BUFFER_SIZE, "disc title without its zero");
       return r;
     }},
    {"DervoSetDiscName", C::kFlag, kReadInList + kWriteInList,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       // The command bound in this row is a title read plus a title write, each with its two extra
       // commands.
       const DeviceHandle h = Handle(in);
       const char* title = Text(in, b, "the title");
       const uint32_t halfWidth = in.U32();
       return DervoSetDiscName(h, title, halfWidth, in.U32());
     }},
    {"DervoGetMusicTitle", C::kFlag, 2 * kReadTitleCommands + 1,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       // The bound in this row allows two complete title reads and one further command.
       const DeviceHandle h = Handle(in);
       const uint32_t track = in.U32();
       char* buffer = reinterpret_cast<char*>(OutBytes(in, b, DERVO_TITLE_BUFFER_SIZE, "the title buffer"));
       const uint32_t r = DervoGetMusicTitle(h, track, buffer, in.U32());
       if (r != 0) RequireTerminated(buffer, DERVO_TITLE_BUFFER_SIZE, "track title without its zero");
       return r;
     }},
    {"DervoWriteMusicTitle", C::kFlag, kWriteInList,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t track = in.U32();
       const char* title = Text(in, b, "the title");
       const uint32_t trackMode = in.U32(), halfWidth = in.U32();
       return DervoWriteMusicTitle(h, track, title, trackMode, halfWidth, in.U32());
     }},
    {"DervoChangeMusicTitle", C::kFlag, kReadInList + kWriteInList,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t track = in.U32();
       const char* title = Text(in, b, "the title");
       const uint32_t halfWidth = in.U32();
       return DervoChangeMusicTitle(h, track, title, halfWidth, in.U32());
     }},
    {"DervoGetCharacterCode", C::kFlag, 3,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       uint8_t* code = Out<uint8_t>(in, b, "the code");
       return DervoGetCharacterCode(h, code, in.U32());
     }},
    {"DervoPutCharacterCode", C::kFlag, 3,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t code = in.U32();
       return DervoPutCharacterCode(h, code, in.U32());
     }},
    {"DervoSearchAudioTrack", C::kFlag, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoSearchAudioTrack(h, in.U32());
     }},
    {"DervoAMSByTrack", C::kFlag, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoAMSByTrack(h, in.U32());
     }},
    {"DervoAMSByTrackHMSF", C::kFlag, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t track = in.U32();
       // The cast turns the upper half of the drawn values negative, so 0xFFFFFFFF arrives as -1;
       // the other signed arguments in the table are drawn in the same way.
       return DervoAMSByTrackHMSF(h, track, static_cast<int32_t>(in.U32()));
     }},
    {"DervoPlayAudio", C::kFlag, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoPlayAudio(h, in.U32());
     }},
    {"DervoPlayNthAudioTrack", C::kPlayNth, 2,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoPlayNthAudioTrack(h, in.U32());
     }},
    {"DervoStopPlay", C::kFlag, 1, [](FuzzInput& in, HostBuffers&) -> int64_t { return DervoStopPlay(Handle(in)); }},
    {"DervoStopRecord", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t { return DervoStopRecord(Handle(in)); }},
    {"DervoPower", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t on = in.U32();
       return DervoPower(h, on, in.U32());
     }},
    {"DervoPowerToggle", C::kFlag, 2,
     [](FuzzInput& in, HostBuffers&) -> int64_t { return DervoPowerToggle(Handle(in)); }},
    {"DervoEject", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoEject(h, in.U32());
     }},
    {"DervoDeleteFile", C::kZeroOrMinusOne, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoDeleteFile(h, in.U32());
     }},
    {"DervoAllDelete", C::kFlag, 1, [](FuzzInput& in, HostBuffers&) -> int64_t { return DervoAllDelete(Handle(in)); }},
    {"DervoMoveAudioTrack", C::kFlag, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t from = in.U32();
       return DervoMoveAudioTrack(h, from, in.U32());
     }},
    {"DervoDivideAudioTrack", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t track = in.U32();
       const auto timeMs = static_cast<int32_t>(in.U32());
       return DervoDivideAudioTrack(h, track, timeMs, static_cast<int32_t>(in.U32()));
     }},
    {"DervoCombineAudioTrack", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t first = in.U32(), second = in.U32();
       return DervoCombineAudioTrack(h, first, second, static_cast<int32_t>(in.U32()));
     }},
    {"DervoRecordNewTrack", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t mode = in.U32();
       uint32_t* newTrack = Out<uint32_t>(in, b, "newTrack");
       return DervoRecordNewTrack(h, mode, newTrack, static_cast<int32_t>(in.U32()));
     }},
    {"DervoEnterRehearsalModePart1", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       uint32_t v[6];
       // Filling the array in a loop fixes the order of the six draws before the call uses them.
       // The elements at odd indexes are passed as signed values.
       for (uint32_t& x : v) x = in.U32();
       return DervoEnterRehearsalModePart1(h, v[0], static_cast<int32_t>(v[1]), v[2], static_cast<int32_t>(v[3]), v[4],
                                           static_cast<int32_t>(v[5]));
     }},
    {"DervoEnterRehearsalModePart2", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       uint32_t v[10];
       for (uint32_t& x : v) x = in.U32();
       return DervoEnterRehearsalModePart2(h, v[0], static_cast<int32_t>(v[1]), v[2], static_cast<int32_t>(v[3]), v[4],
                                           static_cast<int32_t>(v[5]), v[6], static_cast<int32_t>(v[7]), v[8],
                                           static_cast<int32_t>(v[9]));
     }},
    {"DervoConfigureSourcePlug", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       const uint32_t value1 = in.U32(), value2 = in.U32();
       return DervoConfigureSourcePlug(h, value1, value2, static_cast<int32_t>(in.U32()));
     }},
    {"DervoConfigureDestinationPlug", C::kStatusCode, 1,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       const char* codec = Text(in, b, "the codec name");
       const uint32_t channels = in.U32(), bitRate = in.U32(), modeWord = in.U32();
       return DervoConfigureDestinationPlug(h, codec, channels, static_cast<int32_t>(bitRate), modeWord,
                                            static_cast<int32_t>(in.U32()));
     }},
    {"DervoExclusiveLogIn", C::kFlag, 1,
     [](FuzzInput& in, HostBuffers&) -> int64_t {
       const DeviceHandle h = Handle(in);
       return DervoExclusiveLogIn(h, in.U32());
     }},
    {"DervoGetAVDeviceInfo", C::kAlwaysOne, 3,
     [](FuzzInput& in, HostBuffers& b) -> int64_t {
       const DeviceHandle h = Handle(in);
       char* text = reinterpret_cast<char*>(OutBytes(in, b, DERVO_DEVICE_TEXT_SIZE, "the device text"));
       uint32_t* number1 = Out<uint32_t>(in, b, "number1");
       uint32_t* number2 = Out<uint32_t>(in, b, "number2");
       const uint32_t r = DervoGetAVDeviceInfo(h, text, number1, number2);
       // Tested without looking at the result, so a call on a handle that is no device must fill
       // in the numbers too. A null pointer is skipped.
       Require((number1 == nullptr || *number1 == 16) && (number2 == nullptr || *number2 == 1),
               "the two numbers are not 16 and 1");
       return r;
     }},
};

// True for the codes listed in the library's own error table, so a row added there is accepted
// here with no change to this function.
bool KnownLastError(uint32_t code) {
  switch (code) {
// Turns each table row into a bare case label that falls through to the shared return true. Only
// the value is used, and two rows with the same value would not compile.
#define DERVO_KNOWN_ERROR(value, Name, name, message) case value:
    DERVO_ERROR_TABLE(DERVO_KNOWN_ERROR)
#undef DERVO_KNOWN_ERROR
    return true;
    default:
      return false;
  }
}

// Runs after every run, the honest replay included, and ends the process at the first broken rule.
// Results are tested for being defined before their values are compared, since a comparison on
// undefined bytes would prove nothing.
void CheckInvariants(const ExportCase& e, int64_t result, const HostBuffers& buffers) {
  // Under memcheck: no byte that no one wrote reaches the host (the buffers
  // are checked with their guards) or the recorder.
  if (const std::string broken = buffers.Check(); !broken.empty()) Fail(broken);
  // Read before the gate and lock are probed, so it is the value the export itself left.
  const uint32_t lastError = platform::GetLastErrorValue();
  const RunStats& stats = Stats();
  if (!Defined(&result, sizeof result)) Fail("the result is undefined");
  if (!Defined(&lastError, sizeof lastError)) Fail("the last error is undefined");
  if (!stats.undefinedSend.empty()) Fail(stats.undefinedSend + " was sent with undefined bytes");
  // The gate is tested by taking it, so it has to be given back straight after; otherwise the next
  // export would find it busy.
  if (!platform::TakeGate(0)) Fail("the busy gate was left taken");
  platform::GiveGate();
  Require(!platform::ApiLockHeldByThisThread(), "ApiLock was left held");
  if (!test::WithinConvention(e.convention, result))
    Fail("result " + std::to_string(result) + " outside its convention");
  if (!KnownLastError(lastError)) Fail("last error " + std::to_string(lastError) + " is none of the library's codes");
  // The bound itself is allowed. A row with 0 fails at the first command sent.
  if (stats.commands > e.maxCommands)
    Fail(std::to_string(stats.commands) + " commands, more than its bound " + std::to_string(e.maxCommands));
  if (stats.mostBetweenCommands > kMaxTransfersPerCommand)
    Fail(std::to_string(stats.mostBetweenCommands) + " transfers for one command, more than its bound " +
         std::to_string(kMaxTransfersPerCommand));
  // The whole export: past its bound only the step in flight ends, a drain or
  // a send and then a status read and an answer read at the most.
  constexpr uint64_t kPastTheBoundMs = 3 * kTransferMs + kPollIntervalMs;
  // Compared in milliseconds but printed in whole minutes, so an overrun of some seconds can show
  // the same number on both sides of the message.
  if (stats.elapsedMs > kExportLimitMs + kPastTheBoundMs)
    Fail(std::to_string(stats.elapsedMs / 60000) + " minutes for the whole export, more than its bound " +
         std::to_string(kExportLimitMs / 60000));
}

// ---- one run, and its honest replay ----------------------------------------------

// What a run leaves that the host or the recorder sees.
struct Run {
  int64_t result = 0;
  uint32_t lastError = 0;
  // Filled, like frames, only for a run that lied or for its replay. In other runs both stay
  // empty, which does not mean that nothing was sent.
  std::vector<HostBuffers::Contents> buffers;
  std::vector<std::vector<uint8_t>> frames;
  uint64_t transfers = 0;
  // True when the transport reported more bytes than it wrote. This alone decides whether the run
  // is repeated.
  bool lied = false;
};

// The stale bytes painted below a run, where the library's own buffers will
// lie: its deepest call takes a few KiB.
constexpr size_t kStaleStackSize = 16 * 1024;

// One run of the export; its buffers and frames are kept when it lied, or
// when it is the honest replay of one that did.
Run RunOnce(const ExportCase& e, FuzzInput& in, bool replay) {
  // Made afresh for each run, so nothing from a first run is left in the buffers of its replay.
  HostBuffers buffers;
  // Must come just before the call, as any deeper call in between would overwrite the painted
  // stack. 0xA5 and 0x5A differ in every bit, so a library that lets stale stack bytes into its
  // output gives different results in the two runs.
  test::LeaveStaleBytes<kStaleStackSize>(replay ? 0x5A : 0xA5);
  Run run;
  run.result = e.run(in, buffers);
  CheckInvariants(e, run.result, buffers);
  const RunStats& stats = Stats();
  run.lastError = platform::GetLastErrorValue();
  run.transfers = stats.transfers;
  run.lied = stats.lied;
  if (run.lied || replay) {
    // Taken here because the HostBuffers object dies when this function returns, while
    // RequireSameRun needs the contents of both runs.
    run.buffers = buffers.Buffers();
    run.frames = stats.frames;
  }
  return run;
}

// A run whose transport reported more bytes than it wrote, against the same
// run with zeros written in their place: the library must not tell them apart.
void RequireSameRun(const Run& lying, const Run& honest) {
  // Does not return, since Fail ends the process, so only the first difference is reported. What
  // the host sees directly is compared first, then the frames and the number of transfers.
  const auto differs = [](const std::string& what, const std::string& lied, const std::string& zeros) {
    Fail(what + " differs when a count reports bytes never written: " + lied + ", with zeros written " + zeros);
  };
  if (lying.result != honest.result) differs("the result", std::to_string(lying.result), std::to_string(honest.result));
  if (lying.lastError != honest.lastError) {
    char lied[16], zeros[16];
    // The text takes 10 characters and a zero, which fits the 16 bytes.
    std::snprintf(lied, sizeof lied, "0x%08X", lying.lastError);
    std::snprintf(zeros, sizeof zeros, "0x%08X", honest.lastError);
    differs("the last error", lied, zeros);
  }
  if (lying.buffers.size() != honest.buffers.size())
    differs("the number of host buffers", std::to_string(lying.buffers.size()), std::to_string(honest.buffers.size()));
  // Both runs have the same number of buffers here, as a mismatch has already ended the process,
  // so the index holds for both.
  for (size_t i = 0; i < lying.buffers.size(); ++i) {
    if (lying.buffers[i].bytes != honest.buffers[i].bytes)
      differs(lying.buffers[i].what, test::Hex(lying.buffers[i].bytes), test::Hex(honest.buffers[i].bytes));
  }
  if (lying.frames.size() != honest.frames.size())
    differs("the number of AV/C frames sent", std::to_string(lying.frames.size()),
            std::to_string(honest.frames.size()));
  for (size_t i = 0; i < lying.frames.size(); ++i) {
    // Compared byte for byte and in the order sent; the message counts frames from 1, so index 0
    // is reported as frame 1.
    if (lying.frames[i] != honest.frames[i])
      differs("AV/C frame " + std::to_string(i + 1), test::Hex(lying.frames[i]), test::Hex(honest.frames[i]));
  }
  if (lying.transfers != honest.transfers)
    differs("the number of transfers", std::to_string(lying.transfers), std::to_string(honest.transfers));
}

}  // namespace

// The vector is built during static initialisation, so another source file must not call this from
// its own static initialisers, where the table could still be empty.
const std::vector<ExportCase>& ExportCases() { return kCases; }

// Gives the byte an input must start with for RunOneExport to pick the named export:
// DervoEnumerateDevice, the fourth row, gives 3. The cast limits the table to 256 rows; beyond
// that, two names would share a byte. An unknown name ends the process instead of silently
// choosing another export.
uint8_t ExportIndex(std::string_view name) {
  for (size_t i = 0; i < kCases.size(); ++i) {
    if (name == kCases[i].name) return static_cast<uint8_t>(i);
  }
  // A string_view need not end in a zero, so its length is passed as the precision, which printf
  // takes as an int.
  std::fprintf(stderr, "no export case named %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

// Runs one export chosen by the input and checks it, and if the transport lied, runs it a second
// time with honest replies and compares the two. The input is left where the first run stopped, so
// a caller can run several exports in a row from it.
Outcome RunOneExport(FuzzInput& in) {
  // The modulo makes every byte value a valid choice. Since this byte is spent before the start is
  // copied, the replay reads the arguments again but keeps the same export.
  const ExportCase& e = kCases[in.U8() % kCases.size()];
  gCurrent = e.name;
  // Where the run starts, for its replay.
  const FuzzInput start = in;
  // Saved before the run can change it, because the replay has to start from the same last error.
  const uint32_t lastError = platform::GetLastErrorValue();
  BeginRun();
  const Run run = RunOnce(e, in, false);
  if (run.lied) {
    // The same export from the same place, the same replies served honestly
    // (the bytes a count claimed written as zeros), over other stale bytes.
    // The transport reads from `in` too; the next export starts where the
    // first run ended.
    const FuzzInput end = in;
    in = start;
    // Without this, an export that returns or leaves alone the last error would differ in the
    // replay for no fault of its own.
    platform::SetLastErrorValue(lastError);
    ReplayRunHonestly();
    // The replay also passes through CheckInvariants, but its result serves only this comparison.
    RequireSameRun(run, RunOnce(e, in, true));
    in = end;
  }
  // Reports the first run, not the replay. The pointer leads into the table and stays valid for as
  // long as the table does.
  return {&e, run.result, test::Succeeded(e.convention, run.result), run.lied};
}

}  // namespace dervo::fuzz
