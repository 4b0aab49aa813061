// SPDX-License-Identifier: MIT
#include "titles/title_list.h"

namespace dervo {

// READ INFO BLOCK, 19 bytes:
//   00 18 06 02 20 ll ll ee ee 30 00 bb 00 FF 00 nn nn aa aa
//   CONTROL, disc subunit, opcode; path 02 20; list ID; entry; info block
//   30 00 bb 00; read_result_status; reserved; data_length; address.
AvcCommand ReadInfoBlockRequest(const InfoBlock& where, uint16_t dataLength, uint16_t address) {
  return AvcCommand::Request(kCtypeControl, kDiscSubunit, kOpReadInfoBlock,
                             {0x02, 0x20, HighByte(where.list), LowByte(where.list), HighByte(where.entry),
                              LowByte(where.entry), 0x30, 0x00, where.block, 0x00, kReadResultStatus, 0x00,
                              HighByte(dataLength), LowByte(dataLength), HighByte(address), LowByte(address)});
}

// WRITE INFO BLOCK, 21 + n bytes:
//   00 18 07 02 20 ll ll ee ee 30 00 bb 00 50 00 nn nn aa aa oo oo, n data bytes
//   as READ up to the block; subfunction partial replace; group_tag;
//   replacement_data_length n; address (from the block's first text byte);
//   original_data_length.
AvcCommand WriteInfoBlockRequest(const InfoBlock& where, uint16_t address, uint16_t originalLength, const uint8_t* data,
                                 uint16_t length) {
  return AvcCommand::Request(
      kCtypeControl, kDiscSubunit, kOpWriteInfoBlock,
      {0x02, 0x20, HighByte(where.list), LowByte(where.list), HighByte(where.entry), LowByte(where.entry), 0x30, 0x00,
       where.block, 0x00, kSubfunctionPartialReplace, 0x00, HighByte(length), LowByte(length), HighByte(address),
       LowByte(address), HighByte(originalLength), LowByte(originalLength)},
      {data, length});
}

// Operand i is frame byte i + 3.
WriteAnswer ReadWriteAnswer(const AvcAnswer& answer) {
  return WriteAnswer{answer.Operand16(4), answer.Operand(10), answer.Operand16(12), answer.Operand16(16)};
}

}  // namespace dervo
