// SPDX-License-Identifier: MIT
#include "avc/command.h"

#include <algorithm>

#include "DervoAPI.h"
#include "avc/exchange.h"
#include "core/frame.h"

namespace dervo {

OperandBytes Operands(std::initializer_list<OperandPiece> pieces) {
  size_t size = 0;
  for (const OperandPiece& piece : pieces) size += piece.size();
  OperandBytes out;
  out.resize(size);
  uint8_t* at = out.data();
  for (const OperandPiece& piece : pieces) {
    CopyFrameBytes(at, piece.begin(), piece.size());
    at += piece.size();
  }
  return out;
}

AvcCommand AvcCommand::Request(uint8_t ctype, uint8_t subunit, uint8_t opcode,
                               std::initializer_list<OperandPiece> operandPieces, std::span<const uint8_t> dataBytes) {
  return AvcCommand{ctype, subunit, opcode, Operands(operandPieces), DataBytes(dataBytes.data(), dataBytes.size())};
}

void AvcCommand::SerialiseInto(uint8_t* frame) const {
  frame[0] = ctype;
  frame[1] = subunit;
  frame[2] = opcode;
  std::copy(operands.begin(), operands.end(), frame + 3);
  std::copy(data.begin(), data.end(), frame + 3 + operands.size());
}

std::vector<uint8_t> AvcCommand::Serialise() const {
  std::vector<uint8_t> frame(FrameSize());
  SerialiseInto(frame.data());
  return frame;
}

AnswerShape ExpectedAnswer(const AvcCommand& request, uint16_t dataLimit) {
  return AnswerShape{request.opcode, static_cast<uint16_t>(request.operands.size()), dataLimit};
}

AnswerShape ExpectedOperands(const AvcCommand& request, uint16_t operandCount) {
  return AnswerShape{request.opcode, operandCount, 0};
}

uint32_t SendCommand(FrameView frame, DeviceHandle handle) {
  return DervoUsbAvcSend(handle, frame.data(), static_cast<uint32_t>(frame.size()));
}

uint32_t SendCommand(const AvcCommand& request, DeviceHandle handle) {
  // The library's own frames are far shorter than one answer's 512 bytes, so
  // they are put together on the stack, as the records are: a command takes
  // no heap block. A longer frame would take one of its own.
  const auto size = static_cast<uint32_t>(request.FrameSize());
  if (size > kResponseMax) {
    const std::vector<uint8_t> frame = request.Serialise();
    return DervoUsbAvcSend(handle, frame.data(), size);
  }
  uint8_t frame[kResponseMax];
  request.SerialiseInto(frame);
  return DervoUsbAvcSend(handle, frame, size);
}

namespace {

// The check, on the answer read into `answer`'s frame.
bool Check(const AnswerShape& shape, DeviceHandle handle, AvcAnswer& answer) {
  const uint32_t n = shape.operandCount;
  uint32_t d = shape.dataLimit;
  uint32_t total = 3u + n + d;
  const uint8_t* buffer = answer.frame;
  uint32_t r = 0;
  const bool readOk = ReadFinalResponse(handle, answer.frame, r);
  if (!readOk) r = 0;

  // An answer carrying data announces how much in its data_length field, the
  // two operand bytes just before the two address bytes that end the operands.
  if (d > 0 && r > n + 3) {
    if (n < 4) return false;
    const uint32_t announced = 256u * buffer[n - 1] + buffer[n];
    if (announced > d) return false;
    d = announced;
    total = 3u + n + d;
  }
  if (!readOk) return false;
  if (buffer[0] == kResponseRejected) {
    SetLastError(kErrorRejected);
    return false;
  }
  if (buffer[0] == kResponseNotImplemented) {
    SetLastError(kErrorNotImplemented);
    return false;
  }
  if (r != total) return false;
  if (buffer[2] != shape.opcode) return false;
  answer.Take(n, d);
  return true;
}

}  // namespace

std::optional<AvcAnswer> CheckResponse(const AnswerShape& shape, DeviceHandle handle) {
  // One record, returned as it stands: the answer is never copied.
  std::optional<AvcAnswer> answer(std::in_place);
  if (!Check(shape, handle, *answer)) answer.reset();
  return answer;
}

std::optional<AvcAnswer> Transact(DeviceHandle handle, const AvcCommand& request, const AnswerShape& shape) {
  if (SendCommand(request, handle) == 0) return std::nullopt;
  return CheckResponse(shape, handle);
}

std::optional<AvcAnswer> Transact(DeviceHandle handle, FrameView frame, const AnswerShape& shape) {
  if (SendCommand(frame, handle) == 0) return std::nullopt;
  return CheckResponse(shape, handle);
}

bool Transact(DeviceHandle handle, const AvcCommand& request) {
  return Transact(handle, request, ExpectedAnswer(request)).has_value();
}

bool Transact(DeviceHandle handle, FrameView frame) {
  return Transact(handle, frame, ExpectedAnswer(frame)).has_value();
}

}  // namespace dervo
