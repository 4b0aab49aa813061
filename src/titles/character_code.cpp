// SPDX-License-Identifier: MIT
#include "titles/character_code.h"

#include "DervoAPI.h"
#include "avc/command.h"
#include "core/frame.h"
#include "titles/title_list.h"

namespace dervo {
namespace {

constexpr uint16_t kBlockSize = 8;
constexpr uint8_t kCodePresent = 0x80;
constexpr uint8_t kNoCode = 0xFF;

}  // namespace

bool ReadCharacterCode(DeviceHandle handle, uint8_t& code, TitleWidth width) {
  const AvcCommand request = ReadInfoBlockRequest(DiscTitleEntry(width).Block(kCharacterCodeBlock), 0, 0);
  const std::optional<AvcAnswer> answer = Transact(handle, request, ExpectedAnswer(request, kBlockSize));
  if (!answer || !answer->HasData(kBlockSize)) return false;
  code = answer->Data(6) == kCodePresent ? answer->Data(7) : kNoCode;
  return true;
}

bool WriteCharacterCode(DeviceHandle handle, uint8_t code, TitleWidth width) {
  const uint8_t block[] = {kCodePresent, code};
  const AvcCommand request =
      WriteInfoBlockRequest(DiscTitleEntry(width).Block(kCharacterCodeBlock), 0, sizeof block, block, sizeof block);
  // Nothing in the answer is looked at beyond the check.
  return Transact(handle, request);
}

}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetCharacterCode(DeviceHandle h, uint8_t* code, uint32_t halfWidth) {
  return RunExport(kFlagFailure, [&] {
    if (code == nullptr) return kFlagFailure;
    // The code is stored as soon as it is read, even when the close then fails.
    return AsFlag(ReadInOpened(h, ListDescriptor(kListDiscTitles),
                               [&] { return ReadCharacterCode(h, *code, TitleWidthOf(halfWidth)); }));
  });
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoPutCharacterCode(DeviceHandle h, uint32_t code, uint32_t halfWidth) {
  return RunExport(kFlagFailure, [&] {
    return AsFlag(WriteInOpened(h, ListDescriptor(kListDiscTitles), [&] {
      return WriteCharacterCode(h, static_cast<uint8_t>(code), TitleWidthOf(halfWidth));
    }));
  });
}
