// SPDX-License-Identifier: MIT
#include "titles/title_transfer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "avc/command.h"
#include "codec/title_codec.h"
#include "core/frame.h"
#include "titles/title_list.h"

namespace dervo {

// The export bound's arithmetic (core/frame.h). A title read takes its first
// command and then one for every kReadPieceMin bytes at the least: 16 for
// the longest text. A write takes at most kWritePieceMax / kWritePieceMin
// commands for each full piece, and one more when the recorder asks for the
// rest of a piece it has taken whole; then those of the last piece: 65. The
// longest title exports (DervoSetDiscName, DervoChangeMusicTitle) read the
// old title in its open list and write the new one in its own: 85 commands,
// each within a 15 s poll after 60 s of INTERIM answers, 106 minutes.
constexpr uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
constexpr uint32_t kMostReadCommands = 1 + CeilDiv(kTitleTextMax, kReadPieceMin);
constexpr uint32_t kMostWriteCommands = kTitleTextMax / kWritePieceMax * (CeilDiv(kWritePieceMax, kWritePieceMin) + 1) +
                                        CeilDiv(kTitleTextMax % kWritePieceMax, kWritePieceMin) + 1;
constexpr uint32_t kMostTitleExportCommands = 2 + kMostReadCommands + 2 + kMostWriteCommands;
static_assert(kMostReadCommands == 16 && kMostWriteCommands == 65 && kMostTitleExportCommands == 85);
static_assert(kMostTitleExportCommands * (kPollLimitMs + kInterimLimitMs) <= kExportLimitMs,
              "a recorder within every per-command bound never reaches the export bound");

bool ReadTitleText(DeviceHandle handle, const TitleEntry& title, char* dest, uint32_t* prefixFlag,
                   uint16_t* textLength) {
  // Zero behind the text, as the codec expects.
  std::array<uint8_t, kTitleTextMax + 1> text{};
  const InfoBlock where = title.Block(kTextBlock);

  // The first answer carries the header and as much text as fits in it.
  const AvcCommand first = ReadInfoBlockRequest(where, 0, 0);
  const std::optional<AvcAnswer> head = Transact(handle, first, ExpectedAnswer(first, kTitleTextMax));
  if (!head || !head->HasData(kTextHeaderSize)) return false;
  const uint16_t announced = head->Data16(4);
  const uint32_t length = std::min<uint32_t>(announced, kTitleTextMax);
  uint32_t received = static_cast<uint32_t>(head->data.size()) - kTextHeaderSize;
  if (received > length) return false;
  std::copy(head->data.begin() + kTextHeaderSize, head->data.end(), text.begin());

  // Follow-up answers carry text only. The check holds each to what was asked,
  // and one far smaller than what fits (an empty one, say) fails the read, so
  // the loop ends soon and the buffer holds.
  for (uint32_t remaining = length - received; remaining > 0;) {
    const AvcCommand more = ReadInfoBlockRequest(where, static_cast<uint16_t>(remaining),
                                                 static_cast<uint16_t>(received + kTextHeaderSize));
    const std::optional<AvcAnswer> part =
        Transact(handle, more, ExpectedAnswer(more, static_cast<uint16_t>(remaining)));
    if (!part) return false;
    const auto count = static_cast<uint32_t>(part->data.size());
    if (count > remaining || count < std::min(remaining, kReadPieceMin)) return false;
    std::copy(part->data.begin(), part->data.end(), text.begin() + received);
    received += count;
    remaining -= count;
  }

  const int32_t prefixed = ConvertTitleToHost(dest, text.data(), received);
  if (prefixFlag != nullptr) *prefixFlag = static_cast<uint32_t>(prefixed);
  if (textLength != nullptr) *textLength = announced;
  return true;
}

bool WriteTitleText(DeviceHandle handle, const TitleEntry& title, const char* hostText, uint16_t oldLength,
                    uint32_t trackMode, uint8_t kanaMode, int32_t limit) {
  std::array<uint8_t, kTitleTextMax + 1> text;
  ConvertTitleToDevice(text.data(), hostText, title.width, trackMode, kanaMode,
                       std::min<int32_t>(limit, static_cast<int32_t>(kTitleTextMax)));
  const auto total = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(text.data())));
  if (total == 0 && oldLength == 0) return true;

  const InfoBlock where = title.Block(kTextBlock);
  // The first piece replaces the whole old text; once the recorder reports it
  // replaced, the later pieces insert.
  uint32_t oldLeft = oldLength;
  uint32_t next = 0;
  do {
    uint32_t start = next;
    uint32_t size = std::min(total - next, kWritePieceMax);
    next += size;
    for (;;) {
      const AvcCommand request =
          WriteInfoBlockRequest(where, static_cast<uint16_t>(start), static_cast<uint16_t>(oldLeft),
                                text.data() + start, static_cast<uint16_t>(size));
      const std::optional<AvcAnswer> answer = Transact(handle, request, ExpectedAnswer(request));
      if (!answer) return false;
      const WriteAnswer got = ReadWriteAnswer(*answer);
      if (title.answerEntry && got.entry != *title.answerEntry) return false;
      // The recorder's counts are not trusted: it cannot take more than it was
      // sent, nor replace more than is left.
      if (got.taken > size) return false;
      // A recorder that takes the text a few bytes at a time makes no progress.
      if (got.taken < std::min(size, kWritePieceMin)) return false;
      start += got.taken;
      size -= got.taken;
      oldLeft -= std::min<uint32_t>(got.replaced, oldLeft);
      // A piece the recorder ends with bytes of it untaken and not asked for
      // fails the write: the next piece would go past the text it holds.
      if (got.subfunction != kSubfunctionMore) {
        if (size > 0) return false;
        break;
      }
      // Asking for the rest after taking nothing would never end.
      if (got.taken == 0) return false;
    }
  } while (next < total);
  return true;
}

}  // namespace dervo
