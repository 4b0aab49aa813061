// SPDX-License-Identifier: MIT
#include "info/disc_space.h"

#include <cstring>

#include "avc/command.h"
#include "avc/descriptor.h"
#include "core/frame.h"
#include "info/bcd_time.h"
#include "info/recording_format.h"

namespace dervo {
namespace {

// Opens, reads and closes what the space figures need: the capacity block of
// list 0x1000, then the recording mode behind the status descriptor. A failed
// read is not followed by its close.
bool ReadSpaceFigures(DeviceHandle h, DeviceInfo& info, uint8_t& formatCode, uint8_t& monoByte) {
  uint16_t modeWord = 0;
  return ReadInOpened(h, ListDescriptor(kListDiscBlocks), [&] { return ReadCapacityBlock(h, info); }) &&
         ReadInOpened(h, kStatusDescriptor, [&] { return ReadRecordingMode(h, formatCode, monoByte, modeWord); });
}

}  // namespace

bool ReadRecordingMode(DeviceHandle handle, uint8_t& formatCode, uint8_t& monoByte, uint16_t& modeWord) {
  // 00 18 09 80 01 03 30 88 01 00 30 88 05 00 30 88 07 00 FF 00 00 00 00 00
  static constexpr auto kRequest = FixedFrame(kCtypeControl, kDiscSubunit, kOpReadDescriptor,
                                              {0x80, 0x01, 0x03, 0x30, 0x88, 0x01, 0x00, 0x30, 0x88, 0x05, 0x00,
                                               0x30, 0x88, 0x07, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedAnswer(kRequest, 14));
  if (!answer || !answer->HasData(14)) return false;
  formatCode = answer->Data(10);
  monoByte = answer->Data(11);
  modeWord = answer->Data16(12);
  return true;
}

bool ReadCapacityBlock(DeviceHandle handle, DeviceInfo& info) {
  // 00 18 06 02 10 10 00 30 80 03 00 FF 00 00 00 00 00
  static constexpr auto kRequest =
      FixedFrame(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
                 {0x02, 0x10, 0x10, 0x00, 0x30, 0x80, 0x03, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::optional<AvcAnswer> answer = Transact(handle, kRequest, ExpectedAnswer(kRequest, 29));
  if (!answer || !answer->HasData(29)) return false;
  // Two times of two-byte hours: the disc figure at data byte 17, the free space at 24.
  info.discSpace = ReadBcdTime(*answer, 17, 2).Frames();
  info.freeSpace = ReadBcdTime(*answer, 24, 2).Frames();
  return true;
}

}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetRecordingParameters(DeviceHandle h, char* codecName,
                                                                     uint32_t* channels, uint32_t* bitRate,
                                                                     uint16_t* modeWord) {
  return RunExport<uint32_t>(kFlagFailure, [&]() -> uint32_t {
    if (codecName == nullptr || channels == nullptr || bitRate == nullptr || modeWord == nullptr) return kFlagFailure;
    uint8_t formatCode = 0;
    uint8_t monoByte = 0;
    // The mode word goes straight out, so a failed close leaves it written.
    if (!ReadInOpened(h, kStatusDescriptor, [&] { return ReadRecordingMode(h, formatCode, monoByte, *modeWord); }))
      return kFlagFailure;
    // A format the library does not know is no failure: its name and rate stay as the caller had them.
    if (const RecordingFormat* format = FindRecordingFormat(formatCode, monoByte)) {
      std::memcpy(codecName, format->codecName, sizeof format->codecName);
      *bitRate = format->bitRate;
    }
    *channels = monoByte == 0 ? 2 : 1;
    return kFlagSuccess;
  });
}

extern "C" DERVO_API int32_t DERVO_CALL DervoFileSpace(DeviceHandle h, int32_t inBytes) {
  return RunExport<int32_t>(kMinusOne, [&]() -> int32_t {
    DeviceInfo scratch{};
    uint8_t formatCode = 0;
    uint8_t monoByte = 0;
    if (!ReadSpaceFigures(h, scratch, formatCode, monoByte)) return kMinusOne;
    const uint32_t frames = scratch.freeSpace;
    const RecordingFormat* format = FindSpaceFormat(formatCode, monoByte);
    if (format == nullptr) return static_cast<int32_t>(frames);
    // Products wrap at 32 bits; callers may read the result as unsigned.
    const uint32_t space =
        inBytes != 0 ? frames * format->bytesPerFrame : frames / (kFullRateStereoBytesPerFrame / format->bytesPerFrame);
    return static_cast<int32_t>(space);
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetDeviceInfo(DeviceHandle h, DeviceInfo* info) {
  return RunExport<uint32_t>(kFlagFailure, [&]() -> uint32_t {
    if (info == nullptr) return kFlagFailure;
    uint8_t formatCode = 0;
    uint8_t monoByte = 0;
    // The figures land in the caller's record in frames; a later failure leaves them so.
    if (!ReadSpaceFigures(h, *info, formatCode, monoByte)) return kFlagFailure;
    if (const RecordingFormat* format = FindSpaceFormat(formatCode, monoByte)) {
      info->discSpace *= format->bytesPerFrame;
      info->freeSpace *= format->bytesPerFrame;
    }
    return kFlagSuccess;
  });
}
