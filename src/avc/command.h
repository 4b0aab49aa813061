// The AvcCommand record and the one response check every command uses.
//
// A command function reads like its frame table:
//
//   AvcCommand request = AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
//                                            {0x02, 0x10, 0x10, 0x01, ...});
//   AvcCommand answer = AvcCommand::ExpectedAnswer(request, /*dataLimit=*/8);
//   if (!Transact(handle, request, answer) || !answer.HasData(8)) return false;
//   count = answer.Data16(6);
//
// Frames: ctype (response code in an answer), subunit, opcode, operands, data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ranges>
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

inline uint8_t HighByte(uint32_t value) { return static_cast<uint8_t>(value >> 8); }
inline uint8_t LowByte(uint32_t value) { return static_cast<uint8_t>(value); }

// A host track number (from 1) as the recorder's 16-bit index: track - 1, cut
// to 16 bits, so track 0 travels as FF FF.
inline uint16_t TrackIndex(uint32_t track) { return static_cast<uint16_t>(track - 1u); }

// A record's operands and data, in the record itself: the longest operand
// list the library sends has 33 bytes (a rehearsal with four positions), and
// no answer carries more data than one answer's 512 bytes.
inline constexpr size_t kOperandsInline = 48;
inline constexpr size_t kDataInline = DERVO_ANSWER_BUFFER_SIZE;
using OperandBytes = FrameBytes<kOperandsInline>;
using DataBytes = FrameBytes<kDataInline>;

// Operand bytes put together in frame order from pieces: single bytes, runs of
// bytes (a track specifier, a position) and time codes (hh mm ss ff).
inline void AppendOperands(OperandBytes& out, uint8_t byte) { out.push_back(byte); }
inline void AppendOperands(OperandBytes& out, const TimeCode& time) {
  const uint8_t bytes[] = {time.hours, time.minutes, time.seconds, time.frames};
  out.Append(bytes, sizeof bytes);
}
template <std::ranges::contiguous_range Run>
void AppendOperands(OperandBytes& out, const Run& run) {
  out.Append(std::ranges::data(run), std::ranges::size(run));
}
template <typename... Pieces>
OperandBytes Operands(const Pieces&... pieces) {
  OperandBytes out;
  (AppendOperands(out, pieces), ...);
  return out;
}

struct AvcCommand {
  uint8_t ctype = 0;
  uint8_t subunit = 0;
  uint8_t opcode = 0;
  uint16_t operandCount = 0;
  uint16_t dataCount = 0;  // in an expected answer: the most it may carry, then what it carried
  OperandBytes operands;
  DataBytes data;
  uint32_t frameLength = 0;

  AvcCommand(uint8_t ctype, uint8_t subunit, uint8_t opcode, uint16_t operandCount, uint16_t dataCount);

  // A request from the bytes of its frame table after the opcode.
  static AvcCommand Request(uint8_t ctype, uint8_t subunit, uint8_t opcode, std::initializer_list<uint8_t> operands,
                            const uint8_t* data = nullptr, uint16_t dataCount = 0);
  // A request whose operands were put together with Operands().
  static AvcCommand Request(uint8_t ctype, uint8_t subunit, uint8_t opcode, const OperandBytes& operands);
  // The answer a request expects: its ctype, subunit, opcode and operand
  // count, and at most dataLimit data bytes.
  static AvcCommand ExpectedAnswer(const AvcCommand& request, uint16_t dataLimit = 0);
  // The answer to a read of a few bytes at an address, which come back as
  // operands after the address: `operandCount` operands in all, no data.
  static AvcCommand ExpectedOperands(const AvcCommand& request, uint16_t operandCount);

  // The frame: ctype, subunit, opcode, operands, data.
  size_t FrameSize() const { return 3u + operandCount + dataCount; }
  void SerialiseInto(uint8_t* frame) const;  // FrameSize() bytes
  std::vector<uint8_t> Serialise() const;

  // Readers of a checked answer. HasData tells whether the data reached that
  // far; a command never reads a byte that did not arrive.
  bool HasData(size_t count) const { return dataCount >= count; }
  uint8_t Operand(size_t i) const { return operands[i]; }
  uint16_t Operand16(size_t i) const { return static_cast<uint16_t>(operands[i] << 8 | operands[i + 1]); }
  uint8_t Data(size_t i) const { return data[i]; }
  uint16_t Data16(size_t i) const { return static_cast<uint16_t>(data[i] << 8 | data[i + 1]); }
};

// Serialises the record and sends it with DervoUsbAvcSend; the send's result.
uint32_t SendCommand(const AvcCommand& request, DeviceHandle handle);
// Reads the final answer and checks it against `expected`: exact length (with
// the answer's data_length field when data is expected), same opcode, and
// REJECTED / NOT IMPLEMENTED mapped to their last-error codes. On success the
// answer is copied into `expected`.
bool CheckResponse(AvcCommand& expected, DeviceHandle handle);
// SendCommand, then CheckResponse: one command.
bool Transact(DeviceHandle handle, const AvcCommand& request, AvcCommand& expected);
// One command whose answer carries nothing the caller reads: it must be as
// long as the request and carry its opcode.
bool Transact(DeviceHandle handle, const AvcCommand& request);

}  // namespace dervo
