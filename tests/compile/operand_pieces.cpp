// SPDX-License-Identifier: MIT
// Operand pieces are bytes, byte runs and time codes: compiled once with
// PIECE_CASE 0, which must build, and once with each refused case, which must
// not. A piece that narrows silently would let a refused case build.
#include <array>
#include <cstdint>

#include "avc/command.h"

namespace dervo {

OperandBytes Build(uint8_t byte, uint16_t word, uint32_t wide, int number, bool flag) {
  const std::array<uint8_t, 2> run{0x10, 0x01};
  (void)byte, (void)word, (void)wide, (void)number, (void)flag;
#if PIECE_CASE == 0
  return Operands({0x00, 0xFF, byte, HighByte(word), LowByte(wide), run, MsToTimeCode(number)});
#elif PIECE_CASE == 1
  return Operands({0x1FF, 0x02});  // a literal above FF
#elif PIECE_CASE == 2
  return Operands({-1});  // a negative literal
#elif PIECE_CASE == 3
  return Operands({word});  // a 16-bit value cut to its low byte
#elif PIECE_CASE == 4
  return Operands({wide});
#elif PIECE_CASE == 5
  return Operands({number});
#elif PIECE_CASE == 6
  return Operands({flag});
#elif PIECE_CASE == 7
  const std::array<uint16_t, 2> words{0x1802, 0x1803};  // a run of wider values
  return Operands({words});
#elif PIECE_CASE == 8
  // The brace list of a request takes the same pieces.
  return AvcCommand::Request(kCtypeControl, kDiscSubunit, 0x06, {0x02, word}).operands;
#endif
}

}  // namespace dervo
