// SPDX-License-Identifier: MIT
#include "info/track_info.h"

#include <cstring>

#include "avc/command.h"
#include "avc/descriptor.h"
#include "core/frame.h"
#include "info/bcd_time.h"
#include "info/recording_format.h"

namespace dervo {
namespace {

// 00 18 06 02 20 10 01 th tl 30 bb ii 00 FF 00 00 00 00 00   th tl: track - 1; bb ii: 80 07, the
// encoding, or 00 01, the length
constexpr auto kReadTrackEncoding =
    FixedFrame(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
               {0x02, 0x20, 0x10, 0x01, 0x00, 0x00, 0x30, 0x80, 0x07, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
constexpr auto kReadTrackLength =
    FixedFrame(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
               {0x02, 0x20, 0x10, 0x01, 0x00, 0x00, 0x30, 0x00, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00});
constexpr size_t kTrackAt = 7;  // th tl

}  // namespace

bool ReadTrackEncoding(DeviceHandle handle, uint32_t track, MusicInfo& info) {
  auto request = kReadTrackEncoding;
  PutTrack(request, kTrackAt, track);
  const std::optional<AvcAnswer> answer = Transact(handle, request, ExpectedAnswer(request, 10));
  if (!answer || !answer->HasData(10)) return false;
  const RecordingFormat& format = FindTrackFormat(answer->Data(8), answer->Data(9));
  std::memcpy(info.codecName, format.codecName, sizeof info.codecName);
  info.halfRate = format.halfRate;
  info.bitRate = format.kbps;
  return true;
}

bool ReadTrackDuration(DeviceHandle handle, uint32_t track, uint32_t& durationMs, uint32_t& frameCount) {
  auto request = kReadTrackLength;
  PutTrack(request, kTrackAt, track);
  const std::optional<AvcAnswer> answer = Transact(handle, request, ExpectedAnswer(request, 12));
  if (!answer || !answer->HasData(12)) return false;
  const BcdTime length = ReadBcdTime(*answer, 7, 2);
  durationMs = length.Ms();
  frameCount = length.Frames();
  return true;
}

bool ReadTrackFlag(DeviceHandle handle, uint32_t track, MusicInfo& info) {
  // 00 18 06 01 20 10 01 th tl FF 00 00 01 00 08   one byte at address 0x08, which comes back as one
  // more operand after the address
  static constexpr auto kRequest = FixedFrame(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
                                              {0x01, 0x20, 0x10, 0x01, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x08});
  auto request = kRequest;
  PutTrack(request, kTrackAt, track);
  const std::optional<AvcAnswer> answer = Transact(handle, request, ExpectedOperands(request, 13));
  if (!answer) return false;
  info.attributeFlag = answer->Operand(12) & 0x01u;
  return true;
}

}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetMusicAttribution(DeviceHandle h, uint32_t track, MusicInfo* info) {
  return RunExport<uint32_t>(kFlagFailure, [&]() -> uint32_t {
    if (info == nullptr) return kFlagFailure;
    // The track list is opened only when a read without it fails, and is left open.
    if (!ReadOpeningOnFailure(h, ListDescriptor(kListTracks), [&] { return ReadTrackEncoding(h, track, *info); }))
      return kFlagFailure;
    uint32_t frameCount = 0;
    if (!ReadTrackDuration(h, track, info->duration, frameCount)) return kFlagFailure;
    // Products wrap at 32 bits.
    info->size = frameCount * TrackBytesPerFrame(info->codecName, info->bitRate);
    return AsFlag(ReadTrackFlag(h, track, *info));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetMusicDuration(DeviceHandle h, uint32_t track, uint32_t* durationMs) {
  return RunExport<uint32_t>(kFlagFailure, [&]() -> uint32_t {
    if (durationMs == nullptr) return kFlagFailure;
    uint32_t frameCount = 0;
    return AsFlag(ReadOpeningOnFailure(h, ListDescriptor(kListTracks),
                                       [&] { return ReadTrackDuration(h, track, *durationMs, frameCount); }));
  });
}

extern "C" DERVO_API int32_t DERVO_CALL DervoGetMusicInfo(DeviceHandle h, uint32_t track, MusicInfo* info) {
  return RunExport<int32_t>(kMinusOne, [&]() -> int32_t {
    if (info == nullptr) return kMinusOne;
    // The export itself, frame and all: it resets the last error and takes ApiLock again.
    return AsZeroOrMinusOne(DervoGetMusicAttribution(h, track, info) == kFlagSuccess);
  });
}
