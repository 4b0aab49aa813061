// SPDX-License-Identifier: MIT
// The disc title: entry 0 (half-width) or 1 (full-width) of list 0x1801.
#include "DervoAPI.h"
#include "codec/title_codec.h"
#include "core/frame.h"
#include "titles/title_list.h"
#include "titles/title_transfer.h"

namespace dervo {
namespace {

// Open, read, close; a failed read leaves the list open.
bool ReadDiscTitle(DeviceHandle handle, TitleWidth width, char* dest, uint16_t* textLength = nullptr) {
  const TitleEntry title = DiscTitleEntry(width);
  return ReadInOpened(handle, ListDescriptor(title.list),
                      [&] { return ReadTitleText(handle, title, dest, nullptr, textLength); });
}

}  // namespace
}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetDiscName(DeviceHandle h, char* buffer, uint32_t halfWidth) {
  return RunExport(kFlagFailure, [&] {
    if (buffer == nullptr) return kFlagFailure;
    return AsFlag(ReadDiscTitle(h, TitleWidthOf(halfWidth), buffer));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoSetDiscName(DeviceHandle h, const char* title, uint32_t halfWidth,
                                                          uint32_t kanaMode) {
  return RunExport(kFlagFailure, [&] {
    if (title == nullptr) return kFlagFailure;
    const TitleWidth width = TitleWidthOf(halfWidth);
    // The old length is the recorder's own count, "LP:" and all: the host
    // string it converts to can be longer or shorter than the bytes it holds.
    char current[kTitleHostBufferSize];
    uint16_t oldLength = 0;
    if (!ReadDiscTitle(h, width, current, &oldLength)) return kFlagFailure;
    const TitleEntry where = DiscTitleEntry(width);
    return AsFlag(WriteInOpened(h, ListDescriptor(where.list), [&] {
      return WriteTitleText(h, where, title, oldLength, 0, static_cast<uint8_t>(kanaMode), kDiscTitleLimit);
    }));
  });
}
