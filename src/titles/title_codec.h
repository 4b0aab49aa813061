// The title text codec: the recorder's title bytes to host Shift-JIS text and
// back. Pure functions over constant tables: no state, no allocation, no
// traffic; each is one forward pass writing straight into the caller's buffer.
#pragma once

#include <cstdint>

#include "DervoAPI.h"

namespace dervo {

// A title text on the recorder is at most this many bytes; a host title
// buffer holds that and a terminating zero.
inline constexpr uint32_t kTitleHostBufferSize = DERVO_TITLE_BUFFER_SIZE;
inline constexpr uint32_t kTitleTextMax = kTitleHostBufferSize - 1;

// Every title exists in two forms: half-width, of single bytes, and
// full-width, of double bytes.
enum class TitleWidth : uint8_t { kHalf, kFull };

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

// Whether lead and trail form one Shift-JIS double-byte character. Host titles
// are always Shift-JIS, whatever the host's own code page.
bool IsShiftJisDoubleByte(uint8_t lead, uint8_t trail);

// The single-byte characters of a zero-terminated Shift-JIS string.
uint32_t CountSingleByteChars(const char* text);

}  // namespace dervo
