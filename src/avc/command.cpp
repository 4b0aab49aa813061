#include "avc/command.h"

#include <algorithm>

#include "DervoAPI.h"
#include "avc/exchange.h"
#include "core/frame.h"

namespace dervo {

AvcCommand::AvcCommand(uint8_t ctype_, uint8_t subunit_, uint8_t opcode_, uint16_t operandCount_, uint16_t dataCount_)
    : ctype(ctype_),
      subunit(subunit_),
      opcode(opcode_),
      operandCount(operandCount_),
      dataCount(dataCount_),
      operands(operandCount_),
      data(dataCount_),
      frameLength(3u + operandCount_ + dataCount_) {}

AvcCommand AvcCommand::Request(uint8_t ctype, uint8_t subunit, uint8_t opcode,
                               std::initializer_list<uint8_t> operandBytes, const uint8_t* dataBytes,
                               uint16_t dataCount) {
  AvcCommand request(ctype, subunit, opcode, static_cast<uint16_t>(operandBytes.size()), dataCount);
  std::copy(operandBytes.begin(), operandBytes.end(), request.operands.begin());
  if (dataCount > 0) std::copy(dataBytes, dataBytes + dataCount, request.data.begin());
  return request;
}

AvcCommand AvcCommand::Request(uint8_t ctype, uint8_t subunit, uint8_t opcode, const OperandBytes& operandBytes) {
  AvcCommand request(ctype, subunit, opcode, 0, 0);
  request.operandCount = static_cast<uint16_t>(operandBytes.size());
  request.operands = operandBytes;
  request.operands.resize(request.operandCount);
  request.frameLength = 3u + request.operandCount;
  return request;
}

AvcCommand AvcCommand::ExpectedAnswer(const AvcCommand& request, uint16_t dataLimit) {
  // No answer carries more data than one answer holds: the record keeps room
  // for that much, in itself, however much more the limit allows.
  AvcCommand answer(request.ctype, request.subunit, request.opcode, request.operandCount, 0);
  answer.dataCount = dataLimit;
  answer.data.resize(std::min<size_t>(dataLimit, kResponseMax));
  answer.frameLength = 3u + answer.operandCount + dataLimit;
  return answer;
}

AvcCommand AvcCommand::ExpectedOperands(const AvcCommand& request, uint16_t operandCount) {
  return AvcCommand(request.ctype, request.subunit, request.opcode, operandCount, 0);
}

void AvcCommand::SerialiseInto(uint8_t* frame) const {
  frame[0] = ctype;
  frame[1] = subunit;
  frame[2] = opcode;
  std::copy(operands.begin(), operands.begin() + operandCount, frame + 3);
  std::copy(data.begin(), data.begin() + dataCount, frame + 3 + operandCount);
}

std::vector<uint8_t> AvcCommand::Serialise() const {
  std::vector<uint8_t> frame(FrameSize());
  SerialiseInto(frame.data());
  return frame;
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

bool CheckResponse(AvcCommand& expected, DeviceHandle handle) {
  const uint32_t n = expected.operandCount;
  uint32_t d = expected.dataCount;
  uint32_t total = 3u + n + d;
  uint8_t buffer[kResponseMax];
  uint32_t r = 0;
  const bool readOk = ReadFinalResponse(handle, buffer, r);
  if (!readOk) r = 0;
  expected.frameLength = r;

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
  if (buffer[2] != expected.opcode) return false;

  expected.ctype = buffer[0];
  expected.subunit = buffer[1];
  expected.opcode = buffer[2];
  expected.dataCount = static_cast<uint16_t>(d);
  std::copy(buffer + 3, buffer + 3 + n, expected.operands.begin());
  expected.data.resize(d);
  std::copy(buffer + 3 + n, buffer + 3 + n + d, expected.data.begin());
  return true;
}

bool Transact(DeviceHandle handle, const AvcCommand& request, AvcCommand& expected) {
  return SendCommand(request, handle) != 0 && CheckResponse(expected, handle);
}

bool Transact(DeviceHandle handle, const AvcCommand& request) {
  AvcCommand expected = AvcCommand::ExpectedAnswer(request);
  return Transact(handle, request, expected);
}

}  // namespace dervo
