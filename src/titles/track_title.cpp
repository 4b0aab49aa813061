// SPDX-License-Identifier: MIT
// Track titles: list 0x1802 (half-width) or 0x1803 (full-width), entry track - 1.
#include "DervoAPI.h"
#include "avc/command.h"
#include "codec/title_codec.h"
#include "core/frame.h"
#include "titles/title_list.h"
#include "titles/title_transfer.h"

namespace dervo {
namespace {

// The track mode that writes "LP:" back in front of a half-width title.
constexpr uint32_t kLongPlayTrackMode = 0x150;

bool WriteTrackTitle(DeviceHandle h, const TitleEntry& where, const char* title, uint16_t oldLength, uint32_t trackMode,
                     uint32_t kanaMode) {
  return WriteInOpened(h, ListDescriptor(where.list), [&] {
    return WriteTitleText(h, where, title, oldLength, trackMode, static_cast<uint8_t>(kanaMode), kTrackTitleLimit);
  });
}

}  // namespace
}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetMusicTitle(DeviceHandle h, uint32_t track, char* buffer,
                                                            uint32_t halfWidth) {
  return RunExport(kFlagFailure, [&] {
    if (buffer == nullptr) return kFlagFailure;
    const TitleEntry where = TrackTitleEntry(TitleWidthOf(halfWidth), track);
    // The list is opened only when a read without it fails, and left open for
    // the calls that follow.
    return AsFlag(ReadOpeningOnFailure(h, ListDescriptor(where.list), [&] { return ReadTitleText(h, where, buffer); }));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoWriteMusicTitle(DeviceHandle h, uint32_t track, const char* title,
                                                              uint32_t trackMode, uint32_t halfWidth,
                                                              uint32_t kanaMode) {
  return RunExport(kFlagFailure, [&] {
    if (title == nullptr) return kFlagFailure;
    // Nothing is replaced: the new text goes in front of what the entry holds.
    return AsFlag(WriteTrackTitle(h, TrackTitleEntry(TitleWidthOf(halfWidth), track), title, 0, trackMode, kanaMode));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoChangeMusicTitle(DeviceHandle h, uint32_t track, const char* title,
                                                               uint32_t halfWidth, uint32_t kanaMode) {
  return RunExport(kFlagFailure, [&] {
    if (title == nullptr) return kFlagFailure;
    const TitleEntry where = TrackTitleEntry(TitleWidthOf(halfWidth), track);
    char current[kTitleHostBufferSize];
    uint32_t prefixed = 0;
    uint16_t oldLength = 0;  // the recorder's count, the hidden "LP:" included
    if (!ReadInOpened(h, ListDescriptor(where.list),
                      [&] { return ReadTitleText(h, where, current, &prefixed, &oldLength); }))
      return kFlagFailure;
    // A half-width title keeps its "LP:"; the full-width conversion never writes one.
    const uint32_t trackMode = prefixed != 0 ? kLongPlayTrackMode : 0;
    return AsFlag(WriteTrackTitle(h, where, title, oldLength, trackMode, kanaMode));
  });
}
