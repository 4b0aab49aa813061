// SPDX-License-Identifier: MIT
#include "info/play_status.h"

#include "DervoAPI.h"
#include "avc/command.h"
#include "avc/descriptor.h"
#include "core/frame.h"
#include "info/bcd_time.h"

namespace dervo {

bool ReadPlayPosition(DeviceHandle handle, uint32_t& track, uint32_t& positionMs) {
  // 00 18 09 80 01 04 30 88 02 00 30 88 05 00 30 00 03 00 30 00 02 00 FF 00 00 00 00 00
  static constexpr auto kRequest =
      FixedFrame(kCtypeControl, kDiscSubunit, kOpReadDescriptor,
                 {0x80, 0x01, 0x04, 0x30, 0x88, 0x02, 0x00, 0x30, 0x88, 0x05, 0x00, 0x30, 0x00,
                  0x03, 0x00, 0x30, 0x00, 0x02, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedAnswer(kRequest, 13));
  if (!answer || !answer->HasData(13)) return false;
  // The recorder counts tracks from 0; the position's hours take one byte here.
  track = answer->Data16(7) + 1u;
  positionMs = ReadBcdTime(*answer, 9, 1).Ms();
  return true;
}

bool ReadOperatingStatus(DeviceHandle handle, uint8_t& status) {
  // 00 18 09 80 01 03 30 88 02 00 30 88 05 00 30 88 06 00 FF 00 00 00 00 00
  static constexpr auto kRequest = FixedFrame(kCtypeControl, kDiscSubunit, kOpReadDescriptor,
                                              {0x80, 0x01, 0x03, 0x30, 0x88, 0x02, 0x00, 0x30, 0x88, 0x05, 0x00,
                                               0x30, 0x88, 0x06, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedAnswer(kRequest, 9));
  if (!answer || !answer->HasData(7)) return false;
  status = answer->Data(6);
  return true;
}

}  // namespace dervo

using namespace dervo;

// Both exports read optimistically and open the status descriptor only when
// the first read fails; they never close it.

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetPlayCounter(DeviceHandle h, uint32_t* track, uint32_t* positionMs) {
  return RunExport<uint32_t>(kFlagFailure, [&]() -> uint32_t {
    if (track == nullptr || positionMs == nullptr) return kFlagFailure;
    return AsFlag(ReadOpeningOnFailure(h, kStatusDescriptor, [&] { return ReadPlayPosition(h, *track, *positionMs); }));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetDiscOperatingModeStatus(DeviceHandle h, uint8_t* status) {
  return RunExport<uint32_t>(kFlagFailure, [&]() -> uint32_t {
    if (status == nullptr) return kFlagFailure;
    return AsFlag(ReadOpeningOnFailure(h, kStatusDescriptor, [&] { return ReadOperatingStatus(h, *status); }));
  });
}
