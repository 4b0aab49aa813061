/* SPDX-License-Identifier: MIT */
// The title text codec: the recorder's title bytes to host Shift-JIS text and
// back. Pure functions over constant tables: no state, no allocation, no
// traffic; each is one forward pass writing straight into the caller's buffer.
// One small library: the recorder library converts with it, and the tool's core
// (app/) asks it before a write what the recorder will keep of a title.
//
// Who calls what: ConvertTitleToHost and ConvertTitleToDevice, the library's
// title reads and writes and app/'s StoredTitle and FullWidthForm;
// IsStorableTitleCode, app/'s EncodeTitle; IsLegalTitleCode, the full-width
// conversion and IsStorableTitleCode. ConvertDeviceCode (one row's step of
// ConvertTitleToHost), CountSingleByteChars and IsShiftJisDoubleByte have no
// caller in the products: they are the codec's contract, held by the unit
// tests and the codec's fuzz target.
#pragma once

#include <cstdint>

#include "DervoAPI.h"
#include "codec/title_width.h"

namespace dervo {

// A title text on the recorder is at most this many bytes; a host title
// buffer holds that and a terminating zero.
inline constexpr uint32_t kTitleHostBufferSize = DERVO_TITLE_BUFFER_SIZE;
inline constexpr uint32_t kTitleTextMax = kTitleHostBufferSize - 1;

// The `limit` a write of the disc title and of a track title converts with.
inline constexpr int32_t kDiscTitleLimit = 1793;
inline constexpr int32_t kTrackTitleLimit = 1786;
// The bytes of "LP:", which a half-width track title may carry in front.
inline constexpr uint32_t kLongPlayPrefixSize = 3;

// The most device bytes ConvertTitleToDevice writes for `width` under `limit`
// (a positive one): limit - 1 single bytes, the "LP:" among them, or as many
// double bytes as start below limit - 1.
constexpr uint32_t TitleBytesMax(TitleWidth width, int32_t limit) {
  return width == TitleWidth::kHalf ? static_cast<uint32_t>(limit - 1) : static_cast<uint32_t>(limit / 2 * 2);
}

// Device bytes to a zero-terminated host string. `source` holds `length`
// bytes; dest needs kTitleHostBufferSize bytes whatever length says. A leading
// "LP:" is dropped: 1 when it was there, else 0. Every byte that is neither
// printable ASCII nor half-width katakana starts a two-byte unit, so a zero
// byte ends the host string early.
int32_t ConvertTitleToHost(char* dest, const uint8_t* source, uint32_t length);

// One private double-byte code of DeviceRangeTable row `row` (0 to 4) to host
// bytes; the number written, 1 or 2. A code outside the row is copied as is.
int ConvertDeviceCode(int row, uint16_t code, char* dest);

// A zero-terminated host string to device bytes, zero-terminated, in dest.
// Half-width: single bytes only, "LP:" in front for the long-play track
// modes, at most limit - 1 bytes in all; kanaMode 1 (low byte) lets half-width
// katakana through. Full-width: double bytes only, at most limit bytes. dest
// needs limit + 1 bytes.
void ConvertTitleToDevice(uint8_t* dest, const char* source, TitleWidth width, uint32_t trackMode, uint8_t kanaMode,
                          int32_t limit);

// Whether a double-byte code (lead byte high) may go to the recorder as it is.
int IsLegalTitleCode(uint16_t code);

// Whether a host double-byte code (lead byte high) reaches a full-width title
// as the character it is: a legal code, or one of the symbols the recorder
// keeps in codes of its own (Roman numerals, circled numbers and ideographs).
// Any other code becomes a space.
bool IsStorableTitleCode(uint16_t code);

// Whether lead and trail form one Shift-JIS double-byte character. Host titles
// are always Shift-JIS, whatever the host's own code page.
bool IsShiftJisDoubleByte(uint8_t lead, uint8_t trail);

// The single-byte characters of a zero-terminated Shift-JIS string.
uint32_t CountSingleByteChars(const char* text);

}  // namespace dervo
