// SPDX-License-Identifier: MIT
#include "info/disc_status.h"

#include "DervoAPI.h"
#include "avc/command.h"
#include "avc/descriptor.h"
#include "core/frame.h"

namespace dervo {
namespace {

// Disc presence and write protection are each one bit of a byte; the other
// bits of that byte mean other things and are ignored.
constexpr uint8_t kFlagBit = 0x40;

uint32_t FlagOf(uint8_t byte) { return (byte & kFlagBit) != 0 ? 1 : 0; }

}  // namespace

bool ReadDiscPresence(DeviceHandle handle, uint32_t& present) {
  // 00 18 09 80 01 02 30 88 00 00 30 88 04 00 FF 00 00 00 00 00
  static constexpr auto kRequest = FixedFrame(
      kCtypeControl, kDiscSubunit, kOpReadDescriptor,
      {0x80, 0x01, 0x02, 0x30, 0x88, 0x00, 0x00, 0x30, 0x88, 0x04, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedAnswer(kRequest, 9));
  if (!answer || !answer->HasData(7)) return false;
  present = FlagOf(answer->Data(6));
  return true;
}

bool ReadTrackCount(DeviceHandle handle, uint32_t& count) {
  // 00 18 06 02 10 10 01 30 00 10 00 FF 00 00 00 00 00
  static constexpr auto kRequest =
      FixedFrame(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
                 {0x02, 0x10, 0x10, 0x01, 0x30, 0x00, 0x10, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedAnswer(kRequest, 8));
  if (!answer || !answer->HasData(8)) return false;
  count = answer->Data16(6);
  return true;
}

bool ReadWriteProtect(DeviceHandle handle, uint32_t& isProtected) {
  // 00 18 06 01 10 10 00 FF 00 00 01 00 0B   one byte at address 0x0B, which comes back as one more
  // operand after the address
  static constexpr auto kRequest = FixedFrame(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
                                              {0x01, 0x10, 0x10, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x0B});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedOperands(kRequest, 11));
  if (!answer) return false;
  isProtected = FlagOf(answer->Operand(10));
  return true;
}

}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API int32_t DERVO_CALL DervoGetDiscCount(DeviceHandle h) {
  return RunExport<int32_t>(kMinusOne, [&]() -> int32_t {
    uint32_t present = 0;
    if (!ReadOpeningOnFailure(h, kStatusDescriptor, [&] { return ReadDiscPresence(h, present); })) return kMinusOne;
    return static_cast<int32_t>(present);
  });
}

extern "C" DERVO_API int32_t DERVO_CALL DervoFileCount(DeviceHandle h) {
  return RunExport<int32_t>(kMinusOne, [&]() -> int32_t {
    uint32_t count = 0;
    // A failed read leaves the track list open; the next call opens it again.
    if (!ReadInOpened(h, ListDescriptor(kListTracks), [&] { return ReadTrackCount(h, count); })) return kMinusOne;
    return static_cast<int32_t>(count);
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoWriteProtected(DeviceHandle h, uint32_t* isProtected) {
  return RunExport<uint32_t>(kFlagFailure, [&]() -> uint32_t {
    if (isProtected == nullptr) return kFlagFailure;
    // A failed close still leaves the flag written.
    return AsFlag(ReadInOpened(h, ListDescriptor(kListDiscBlocks), [&] { return ReadWriteProtect(h, *isProtected); }));
  });
}
