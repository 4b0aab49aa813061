/* SPDX-License-Identifier: MIT */
// The title lists of the recorder and the two info-block commands on their
// entries. List 0x1801 holds the disc title, entry 0 half-width and entry 1
// full-width; lists 0x1802 and 0x1803 hold the half-width and full-width track
// titles, one entry per track. Each entry has a text block and a
// character-code block.
#pragma once

#include <cstdint>
#include <optional>

#include "avc/command.h"
#include "avc/descriptor.h"
#include "codec/title_codec.h"

namespace dervo {

inline constexpr uint16_t kDiscTitleHalfWidthEntry = 0;
inline constexpr uint16_t kDiscTitleFullWidthEntry = 1;

inline constexpr uint8_t kCharacterCodeBlock = 0x08;
inline constexpr uint8_t kTextBlock = 0x0A;

inline constexpr uint8_t kReadResultStatus = 0xFF;
inline constexpr uint8_t kSubfunctionPartialReplace = 0x50;
// In a WRITE INFO BLOCK answer: the recorder wants the rest of the piece.
inline constexpr uint8_t kSubfunctionMore = 0x51;

// One info block of one list entry.
struct InfoBlock {
  uint16_t list;
  uint16_t entry;
  uint8_t block;
};

// The halfWidth argument of the title exports: nonzero chooses half-width.
inline TitleWidth TitleWidthOf(uint32_t halfWidth) { return halfWidth != 0 ? TitleWidth::kHalf : TitleWidth::kFull; }

// One title: its width and the list entry that holds it. The answers to a
// track title's writes must name its entry, track - 1 counted in 32 bits (so
// that track 0 never matches); the disc title's are not looked at.
struct TitleEntry {
  TitleWidth width;
  uint16_t list;
  uint16_t entry;
  std::optional<uint32_t> answerEntry;

  InfoBlock Block(uint8_t block) const { return {list, entry, block}; }
};
// The one place a width becomes a list and an entry.
inline TitleEntry DiscTitleEntry(TitleWidth width) {
  return {width, kListDiscTitles, width == TitleWidth::kHalf ? kDiscTitleHalfWidthEntry : kDiscTitleFullWidthEntry,
          std::nullopt};
}
inline TitleEntry TrackTitleEntry(TitleWidth width, uint32_t track) {
  return {width, width == TitleWidth::kHalf ? kListHalfWidthTitles : kListFullWidthTitles, TrackIndex(track),
          track - 1u};
}

// READ INFO BLOCK of `dataLength` bytes from `address` (block byte 0 first).
AvcCommand ReadInfoBlockRequest(const InfoBlock& where, uint16_t dataLength, uint16_t address);
// WRITE INFO BLOCK (partial replace): `length` bytes of `data` at `address`,
// in place of `originalLength` old bytes.
AvcCommand WriteInfoBlockRequest(const InfoBlock& where, uint16_t address, uint16_t originalLength, const uint8_t* data,
                                 uint16_t length);

// The fields of a checked WRITE INFO BLOCK answer.
struct WriteAnswer {
  uint16_t entry;       // bytes 7-8
  uint8_t subfunction;  // byte 13
  uint16_t taken;       // bytes 15-16: bytes of the piece the recorder took
  uint16_t replaced;    // bytes 19-20: old bytes they replaced
};
WriteAnswer ReadWriteAnswer(const AvcAnswer& answer);

}  // namespace dervo
