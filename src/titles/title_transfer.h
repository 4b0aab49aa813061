/* SPDX-License-Identifier: MIT */
// Reading and writing one title text, in pieces, as the recorder hands it out
// and takes it in. The disc title and the track titles share both sequences.
//
// The text block of a title entry, read from address 0:
//   bytes 0-3   not examined
//   bytes 4-5   text length L, high byte first
//   bytes 6...  L bytes of text in the recorder's code page, no terminator
// WRITE addresses count from the first text byte.
#pragma once

#include <cstdint>
#include <optional>

#include "DervoUSB.h"
#include "avc/exchange.h"
#include "titles/title_list.h"

namespace dervo {

inline constexpr uint32_t kTextHeaderSize = 6;
inline constexpr uint32_t kWritePieceMax = 256;
// The most text one READ INFO BLOCK answer carries: what its 3 + 16 bytes
// ahead of the data leave of an answer's 512.
inline constexpr uint32_t kReadPieceMax = kResponseMax - 19;
// A piece far smaller than one command carries, while more is left, is no
// progress: a recorder that hands out or takes in text that slowly fails the
// read or write at once, instead of holding the export for a command per
// byte. A read answer is the recorder's own and a healthy one fills it, so
// less than a quarter of it is far smaller; a write piece is the library's,
// and a recorder may take it in chunks and ask for the rest, so less than an
// eighth of it is.
inline constexpr uint32_t kReadPieceMin = kReadPieceMax / 4;    // 123
inline constexpr uint32_t kWritePieceMin = kWritePieceMax / 8;  // 32

// Reads the text block of the title's entry and converts it into
// dest (kTitleHostBufferSize bytes), which is written only on success. A text
// longer than kTitleTextMax is cut there. prefixFlag, when given, is set to 1
// when the title began with "LP:"; textLength, when given, to the length the
// recorder announced, before the cut. Answers that do not add up fail the read,
// and so does a follow-up answer of fewer than kReadPieceMin bytes while more
// are left.
bool ReadTitleText(DeviceHandle handle, const TitleEntry& title, char* dest, uint32_t* prefixFlag = nullptr,
                   uint16_t* textLength = nullptr);

// Replaces the oldLength text bytes of the title's entry with `hostText`,
// converted for the title's width, in pieces of at most kWritePieceMax bytes;
// every answer must name the title's answerEntry, when it has one. An empty
// title over an empty text sends nothing. Answers that do not add up (more
// taken than sent, a piece left partly untaken with no request for the rest)
// fail the write, and so does an answer that took fewer than kWritePieceMin
// bytes while more of the piece were left. A failure after some pieces were
// taken leaves the title partly written.
bool WriteTitleText(DeviceHandle handle, const TitleEntry& title, const char* hostText, uint16_t oldLength,
                    uint32_t trackMode, uint8_t kanaMode, int32_t limit);

}  // namespace dervo
