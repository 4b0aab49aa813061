#include "avc/command.h"

#include <algorithm>

#include "DervoAPI.h"
#include "avc/exchange.h"
#include "core/frame.h"

namespace dervo {

AvcCommand::AvcCommand(uint8_t ctype_, uint8_t subunit_, uint8_t opcode_, uint16_t operandCount_,
                       uint16_t dataCount_)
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

AvcCommand AvcCommand::Request(uint8_t ctype, uint8_t subunit, uint8_t opcode,
                               const std::vector<uint8_t>& operandBytes) {
  AvcCommand request(ctype, subunit, opcode, static_cast<uint16_t>(operandBytes.size()), 0);
  std::copy(operandBytes.begin(), operandBytes.begin() + request.operandCount, request.operands.begin());
  return request;
}

AvcCommand AvcCommand::ExpectedAnswer(const AvcCommand& request, uint16_t dataLimit) {
  return AvcCommand(request.ctype, request.subunit, request.opcode, request.operandCount, dataLimit);
}

AvcCommand AvcCommand::ExpectedOperands(const AvcCommand& request, uint16_t operandCount) {
  return AvcCommand(request.ctype, request.subunit, request.opcode, operandCount, 0);
}

std::vector<uint8_t> AvcCommand::Serialise() const {
  std::vector<uint8_t> frame;
  frame.reserve(3u + operandCount + dataCount);
  frame.push_back(ctype);
  frame.push_back(subunit);
  frame.push_back(opcode);
  frame.insert(frame.end(), operands.begin(), operands.begin() + operandCount);
  frame.insert(frame.end(), data.begin(), data.begin() + dataCount);
  return frame;
}

uint32_t SendCommand(const AvcCommand& request, DeviceHandle handle) {
  const std::vector<uint8_t> frame = request.Serialise();
  return DervoUsbAvcSend(handle, frame.data(), static_cast<uint32_t>(frame.size()));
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
