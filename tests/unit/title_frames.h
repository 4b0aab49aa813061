/* SPDX-License-Identifier: MIT */
// The frames of the title commands, for the title tests. The fields that vary
// are numbers; a 16-bit field is written %04X and comes out as two bytes.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "scripted_pipe.h"

namespace dervo::test {

inline std::string Frame(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return Hex(Bytes(text));
}

inline std::string Join(const std::string& head, const std::vector<uint8_t>& data) {
  return data.empty() ? head : head + " " + Hex(data);
}

// OPEN DESCRIPTOR of a list, accepted.
inline ScriptedPipe& OpenList(ScriptedPipe& pipe, uint16_t list, uint8_t subfunction) {
  pipe.Command(Frame("00 18 08 10 %04X %02X 00", list, subfunction),
               Frame("09 18 08 10 %04X %02X 00", list, subfunction));
  return pipe;
}
inline constexpr uint8_t kClose = 0x00, kReadOpen = 0x01, kWriteOpen = 0x03;

// READ INFO BLOCK of a text block and the answer carrying `data`.
inline std::string ReadText(uint16_t list, uint16_t entry, uint16_t length, uint16_t address) {
  return Frame("00 18 06 02 20 %04X %04X 30 00 0A 00 FF 00 %04X %04X", list, entry, length, address);
}
inline std::string ReadTextAnswer(uint16_t list, uint16_t entry, uint16_t address, const std::vector<uint8_t>& data) {
  return Join(Frame("09 18 06 02 20 %04X %04X 30 00 0A 00 10 00 %04X %04X", list, entry,
                    static_cast<unsigned>(data.size()), address),
              data);
}
// The block's header announcing text length L, then the text.
inline std::vector<uint8_t> TextBlock(uint16_t length, const std::vector<uint8_t>& text) {
  std::vector<uint8_t> block = {
      0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  block.insert(block.end(), text.begin(), text.end());
  return block;
}
// A title read in one answer: the text as the whole block.
inline ScriptedPipe& TitleInOneAnswer(ScriptedPipe& pipe, uint16_t list, uint16_t entry, const std::string& textHex) {
  const std::vector<uint8_t> text = Bytes(textHex);
  pipe.Command(ReadText(list, entry, 0, 0),
               ReadTextAnswer(list, entry, 0, TextBlock(static_cast<uint16_t>(text.size()), text)));
  return pipe;
}

// WRITE INFO BLOCK of a text block and its answer.
inline std::string WriteText(uint16_t list, uint16_t entry, uint16_t address, uint16_t original,
                             const std::vector<uint8_t>& data) {
  return Join(Frame("00 18 07 02 20 %04X %04X 30 00 0A 00 50 00 %04X %04X %04X", list, entry,
                    static_cast<unsigned>(data.size()), address, original),
              data);
}
inline std::string WriteTextAnswer(uint16_t list, uint16_t entry, uint8_t subfunction, uint16_t taken, uint16_t address,
                                   uint16_t replaced) {
  return Frame("09 18 07 02 20 %04X %04X 30 00 0A 00 %02X 00 %04X %04X %04X", list, entry, subfunction, taken, address,
               replaced);
}

// `count` bytes of a text, from `from` on, each a capital letter, the same on both sides of a half-width conversion.
inline std::vector<uint8_t> Text(size_t count, size_t from = 0) {
  std::vector<uint8_t> text;
  for (size_t i = from; i < from + count; ++i) text.push_back(static_cast<uint8_t>(0x41 + i % 26));
  return text;
}
inline std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace dervo::test
