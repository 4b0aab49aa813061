/* SPDX-License-Identifier: MIT */
// The AvcCommand record and the one response check every command uses.
//
// A command function reads like its frame table:
//
//   const AvcCommand request = AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
//                                                  {0x02, 0x10, 0x10, 0x01, ...});
//   const auto answer = Transact(handle, request, ExpectedAnswer(request, /*dataLimit=*/8));
//   if (!answer || !answer->HasData(8)) return false;
//   count = answer->Data16(6);
//
// Frames: ctype (response code in an answer), subunit, opcode, operands, data.
// The request, the shape its answer must have and the answer that passed are
// three records, so that no field means one thing before the check and
// another after it.
// A comment shows a frame as its hex bytes, ctype first, beside the code that
// builds it; pairs of lower-case letters are the fields the code fills in
// ("cc" a ctype the control argument picks), explained after the frame.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

#include "DervoUSB.h"
#include "avc/frame_bytes.h"
#include "avc/time_code.h"

namespace dervo {

// ctypes
inline constexpr uint8_t kCtypeControl = 0x00;
inline constexpr uint8_t kCtypeStatus = 0x01;
inline constexpr uint8_t kCtypeSpecificInquiry = 0x02;
// response codes
inline constexpr uint8_t kResponseNotImplemented = 0x08;
inline constexpr uint8_t kResponseAccepted = 0x09;
inline constexpr uint8_t kResponseRejected = 0x0A;
inline constexpr uint8_t kResponseInTransition = 0x0B;
inline constexpr uint8_t kResponseImplemented = 0x0C;  // also STABLE
inline constexpr uint8_t kResponseChanged = 0x0D;
// subunits
inline constexpr uint8_t kDiscSubunit = 0x18;
inline constexpr uint8_t kUnit = 0xFF;

// The control argument of several exports: nonzero carries the command out,
// zero only asks whether the recorder would accept it.
inline uint8_t CtypeForControl(int32_t control) { return control != 0 ? kCtypeControl : kCtypeSpecificInquiry; }

constexpr uint8_t HighByte(uint32_t value) { return static_cast<uint8_t>(value >> 8); }
constexpr uint8_t LowByte(uint32_t value) { return static_cast<uint8_t>(value); }

// A host track number (from 1) as the recorder's 16-bit index: track - 1, cut
// to 16 bits, so track 0 travels as FF FF.
inline uint16_t TrackIndex(uint32_t track) { return static_cast<uint16_t>(track - 1u); }

// One piece of a frame's operands: a byte, a run of bytes (a track specifier,
// a position) or a time code (hh mm ss ff). A byte written as a number is
// held to 00..FF when the program is compiled; any other value becomes a byte
// by name first (HighByte, LowByte), so that nothing is cut silently. A run is
// referred to, not copied: a piece lives only as long as the expression that
// puts the frame together.
class OperandPiece {
 public:
  consteval OperandPiece(int literal) : bytes_{static_cast<uint8_t>(literal)}, size_(1) {
    if (literal < 0 || literal > 0xFF) throw "an operand byte lies in 00..FF";
  }
  constexpr OperandPiece(uint8_t byte) : bytes_{byte}, size_(1) {}
  constexpr OperandPiece(const TimeCode& time)
      : bytes_{time.hours, time.minutes, time.seconds, time.frames}, size_(4) {}
  template <std::ranges::contiguous_range Run>
  requires std::same_as<std::ranges::range_value_t<Run>, uint8_t>
  constexpr OperandPiece(const Run& run) : run_(std::ranges::data(run)), size_(std::ranges::size(run)) {}

  const uint8_t* begin() const { return run_ != nullptr ? run_ : bytes_.data(); }
  const uint8_t* end() const { return begin() + size_; }
  size_t size() const { return size_; }

 private:
  std::array<uint8_t, 4> bytes_{};
  const uint8_t* run_ = nullptr;
  size_t size_ = 0;
};

// A record's operands and data live in the record itself: the longest
// operand list the library sends has 33 bytes (a rehearsal with four
// positions), and no frame either way is longer than one answer's 512 bytes.
inline constexpr size_t kOperandsInline = 48;
inline constexpr size_t kDataInline = DERVO_ANSWER_BUFFER_SIZE;
using OperandBytes = FrameBytes<kOperandsInline>;
using DataBytes = FrameBytes<kDataInline>;

// The operand bytes of pieces, in frame order.
OperandBytes Operands(std::initializer_list<OperandPiece> pieces);

// A frame as it goes on the wire: ctype, subunit, opcode, operands, then the
// data of the commands that carry data.
using FrameView = std::span<const uint8_t>;

// A frame whose every byte is known when the library is compiled, written as
// its frame table reads; it is sent as it stands, nothing is put together
// for a call. A byte above FF does not compile.
//
//   static constexpr auto kRead = FixedFrame(kCtypeControl, kDiscSubunit, kOpReadInfoBlock, {0x02, 0x10, ...});
//   const auto answer = Transact(handle, kRead, ExpectedAnswer(kRead, /*dataLimit=*/8));
template <size_t N>
consteval std::array<uint8_t, N + 3> FixedFrame(uint8_t ctype, uint8_t subunit, uint8_t opcode,
                                                const uint8_t (&operands)[N]) {
  std::array<uint8_t, N + 3> frame{ctype, subunit, opcode};
  for (size_t i = 0; i < N; ++i) frame[i + 3] = operands[i];
  return frame;
}

// A request: the frame the library sends.
struct AvcCommand {
  uint8_t ctype = 0;
  uint8_t subunit = 0;
  uint8_t opcode = 0;
  OperandBytes operands;
  DataBytes data;  // for the commands that carry data

  // A request from the pieces of its frame table after the opcode, and the
  // data bytes of the commands that carry them.
  static AvcCommand Request(uint8_t ctype, uint8_t subunit, uint8_t opcode,
                            std::initializer_list<OperandPiece> operands, std::span<const uint8_t> data = {});

  // The frame: ctype, subunit, opcode, operands, data.
  size_t FrameSize() const { return 3u + operands.size() + data.size(); }
  void SerialiseInto(uint8_t* frame) const;  // FrameSize() bytes
  std::vector<uint8_t> Serialise() const;
};

// What a good answer must look like, set before it is read: the opcode it
// must carry, exactly operandCount operands, and at most dataLimit data bytes,
// as many as its data_length field announces.
struct AnswerShape {
  uint8_t opcode = 0;
  uint16_t operandCount = 0;
  uint16_t dataLimit = 0;
};
// The answer a request expects: its opcode and operand count, and at most
// dataLimit data bytes.
AnswerShape ExpectedAnswer(const AvcCommand& request, uint16_t dataLimit = 0);
// The answer to a read of a few bytes at an address, which come back as
// operands after the address: operandCount operands in all, no data.
AnswerShape ExpectedOperands(const AvcCommand& request, uint16_t operandCount);
// The same for a frame that carries no data: its operands are all it has after the opcode.
constexpr AnswerShape ExpectedAnswer(FrameView frame, uint16_t dataLimit = 0) {
  return AnswerShape{frame[2], static_cast<uint16_t>(frame.size() - 3), dataLimit};
}
constexpr AnswerShape ExpectedOperands(FrameView frame, uint16_t operandCount) {
  return AnswerShape{frame[2], operandCount, 0};
}

// An answer that passed the check: what it carried, the frame as received.
//
// The answer is read straight into the record's frame, and its operands and
// data are runs of that frame: a check copies nothing.
class AnswerBytes {
 public:
  const uint8_t* data() const { return begin_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return begin_; }
  const uint8_t* end() const { return begin_ + size_; }
  uint8_t operator[](size_t i) const { return begin_[i]; }

 private:
  friend struct AvcAnswer;
  const uint8_t* begin_ = nullptr;
  size_t size_ = 0;
};

struct AvcAnswer {
  uint8_t response = 0;  // the response code: ACCEPTED, IMPLEMENTED/STABLE, ...
  uint8_t subunit = 0;
  uint8_t opcode = 0;
  AnswerBytes operands;
  AnswerBytes data;

  // The frame bytes past the answer are never read, so none is written ahead:
  // a record does not clear 512 bytes for an answer of a few.
  // cppcheck-suppress uninitMemberVar
  AvcAnswer() : response(0) {}
  // cppcheck-suppress uninitMemberVar
  AvcAnswer(const AvcAnswer& other) { *this = other; }
  // cppcheck-suppress operatorEqVarError
  AvcAnswer& operator=(const AvcAnswer& other) {
    if (this != &other) {
      std::memcpy(frame, other.frame, other.FrameLength());
      Take(other.operands.size(), other.data.size());
    }
    return *this;
  }
  ~AvcAnswer() = default;

  // Reads the frame's first three bytes and makes its runs: n operands and d
  // data bytes after them.
  void Take(size_t n, size_t d) {
    response = frame[0];
    subunit = frame[1];
    opcode = frame[2];
    operands.begin_ = frame + 3;
    operands.size_ = n;
    data.begin_ = frame + 3 + n;
    data.size_ = d;
  }

  // The length received.
  size_t FrameLength() const { return 3u + operands.size() + data.size(); }
  // HasData tells whether the data reached that far; a command never reads a
  // byte that did not arrive.
  bool HasData(size_t count) const { return data.size() >= count; }
  uint8_t Operand(size_t i) const { return operands[i]; }
  uint16_t Operand16(size_t i) const { return static_cast<uint16_t>(operands[i] << 8 | operands[i + 1]); }
  uint8_t Data(size_t i) const { return data[i]; }
  uint16_t Data16(size_t i) const { return static_cast<uint16_t>(data[i] << 8 | data[i + 1]); }

  uint8_t frame[kDataInline];  // as received; what CheckResponse reads into
};

// Serialises the record and sends it with DervoUsbAvcSend; the send's result.
uint32_t SendCommand(const AvcCommand& request, DeviceHandle handle);
// Sends a frame as it stands.
uint32_t SendCommand(FrameView frame, DeviceHandle handle);
// Reads the final answer and checks it against `shape`: exact length (with
// the answer's data_length field when data is expected), same opcode, and
// REJECTED / NOT IMPLEMENTED mapped to their last-error codes. The answer
// when it passed, else none.
std::optional<AvcAnswer> CheckResponse(const AnswerShape& shape, DeviceHandle handle);
// SendCommand, then CheckResponse: one command.
std::optional<AvcAnswer> Transact(DeviceHandle handle, const AvcCommand& request, const AnswerShape& shape);
std::optional<AvcAnswer> Transact(DeviceHandle handle, FrameView frame, const AnswerShape& shape);
// One command whose answer carries nothing the caller reads: it must be as
// long as the request and carry its opcode.
bool Transact(DeviceHandle handle, const AvcCommand& request);
bool Transact(DeviceHandle handle, FrameView frame);

}  // namespace dervo
