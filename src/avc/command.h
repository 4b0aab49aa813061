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
// A comment shows a frame as its hex bytes, ctype first, beside the code that
// builds it; pairs of lower-case letters are the fields the code fills in
// ("cc" a ctype the control argument picks), explained after the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <vector>

#include "DervoUSB.h"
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

// Operand bytes put together in frame order from pieces: single bytes, runs of
// bytes (a track specifier, a position) and time codes (hh mm ss ff).
inline void AppendOperands(std::vector<uint8_t>& out, uint8_t byte) { out.push_back(byte); }
inline void AppendOperands(std::vector<uint8_t>& out, const TimeCode& time) {
  out.insert(out.end(), {time.hours, time.minutes, time.seconds, time.frames});
}
template <std::ranges::range Run>
void AppendOperands(std::vector<uint8_t>& out, const Run& run) {
  out.insert(out.end(), std::ranges::begin(run), std::ranges::end(run));
}
// The bytes each piece adds, so that Operands() takes one block of the right
// size instead of growing it piece by piece.
inline constexpr size_t OperandSize(uint8_t) { return 1; }
inline constexpr size_t OperandSize(const TimeCode&) { return 4; }
template <std::ranges::sized_range Run>
size_t OperandSize(const Run& run) {
  return std::ranges::size(run);
}
template <typename... Pieces>
std::vector<uint8_t> Operands(const Pieces&... pieces) {
  std::vector<uint8_t> out;
  out.reserve((OperandSize(pieces) + ... + 0));
  (AppendOperands(out, pieces), ...);
  return out;
}

struct AvcCommand {
  uint8_t ctype = 0;
  uint8_t subunit = 0;
  uint8_t opcode = 0;
  uint16_t operandCount = 0;
  uint16_t dataCount = 0;  // in an expected answer: the most it may carry, then what it carried
  std::vector<uint8_t> operands;
  std::vector<uint8_t> data;
  uint32_t frameLength = 0;

  AvcCommand(uint8_t ctype, uint8_t subunit, uint8_t opcode, uint16_t operandCount, uint16_t dataCount);

  // A request from the bytes of its frame table after the opcode.
  static AvcCommand Request(uint8_t ctype, uint8_t subunit, uint8_t opcode, std::initializer_list<uint8_t> operands,
                            const uint8_t* data = nullptr, uint16_t dataCount = 0);
  // A request whose operands were put together with Operands(); the record
  // takes their block over.
  static AvcCommand Request(uint8_t ctype, uint8_t subunit, uint8_t opcode, std::vector<uint8_t> operands);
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
