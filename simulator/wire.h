/* SPDX-License-Identifier: MIT */
// The recorder's side of the wire, shared by the simulator's command
// families: the codes of an AV/C frame, the command being answered, and the
// pieces its answers are built from. Private to simulator/. What the
// transport already names (the response codes, the frame size, an answer
// that echoes its command) is taken from usb/recorder_pipe.h, which is the
// transport's and not the library's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "simulator/recorder.h"
#include "simulator/state.h"
#include "usb/recorder_pipe.h"

namespace dervo::sim {

// ctype, the first byte of a command: the transport knows none of them.
enum Ctype : uint8_t { kCtypeControl = 0x00, kCtypeStatus = 0x01, kCtypeNotify = 0x03, kCtypeGeneralInquiry = 0x04 };
// Response codes, the first byte of an answer. IMPLEMENTED, the answer to an
// inquiry or to a command only asked about, has STABLE's code.
using usb::kResponseAccepted;
using usb::kResponseNotImplemented;
using usb::kResponseRejected;
using usb::kResponseStable;
inline constexpr uint8_t kResponseImplemented = usb::kResponseStable;

inline constexpr uint8_t kDiscSubunit = 0x18;
inline constexpr uint8_t kUnit = 0xFF;
inline constexpr size_t kFrameMax = DERVO_ANSWER_BUFFER_SIZE;

// Opcodes of the disc subunit, then of the unit.
inline constexpr uint8_t kOpReadInfoBlock = 0x06;
inline constexpr uint8_t kOpWriteInfoBlock = 0x07;
inline constexpr uint8_t kOpOpenDescriptor = 0x08;
inline constexpr uint8_t kOpReadDescriptor = 0x09;
inline constexpr uint8_t kOpDelete = 0x40;
inline constexpr uint8_t kOpCombine = 0x41;
inline constexpr uint8_t kOpDivide = 0x42;
inline constexpr uint8_t kOpMove = 0x43;
inline constexpr uint8_t kOpPosition = 0x50;
inline constexpr uint8_t kOpEject = 0xC1;
inline constexpr uint8_t kOpRecord = 0xC2;
inline constexpr uint8_t kOpPlay = 0xC3;
inline constexpr uint8_t kOpStop = 0xC5;
inline constexpr uint8_t kOpRehearsal = 0xC7;
inline constexpr uint8_t kOpPlug = 0xD1;
inline constexpr uint8_t kOpReserve = 0x01;
inline constexpr uint8_t kOpPower = 0xB2;

// The lists a controller opens, and what each holds.
inline constexpr DescriptorId kLists[] = {DescriptorId::kDiscBlocks, DescriptorId::kTracks, DescriptorId::kDiscTitles,
                                          DescriptorId::kHalfWidthTitles, DescriptorId::kFullWidthTitles};
bool IsList(DescriptorId id);
// An entry a track, in the track list and the two track-title lists.
bool IsTrackList(DescriptorId id);
bool IsTitleList(DescriptorId id);
inline uint16_t ListNumber(DescriptorId id) { return static_cast<uint16_t>(id); }

uint8_t Bcd(uint32_t v);
void Put16(Bytes& bytes, size_t at, uint32_t value);
void Append16(Bytes& bytes, uint32_t value);
// A time as the recorder reports space and lengths: hours in two BCD bytes,
// then minutes, seconds and frames.
void AppendLongTime(Bytes& bytes, uint32_t frames);
// An info block: its length, its type, the length of its fields, the fields.
//   ll ll tt tt ff ff fields...
Bytes InfoBlock(uint16_t type, const Bytes& fields);
// A time code as the host builds it from milliseconds: BCD hours, minutes,
// seconds and 12 ms frames; nullopt for what no position on a disc has.
std::optional<uint64_t> TimeCodeMs(const uint8_t* tc);

// One command being answered.
struct Command {
  const Bytes& f;
  uint8_t ctype;
  bool carryOut;  // CONTROL: do it; otherwise only say whether it would be done

  size_t n() const { return f.size() - 3; }
  uint8_t op(size_t i) const { return f[3 + i]; }
  uint16_t op16(size_t i) const { return static_cast<uint16_t>(f[3 + i] << 8 | f[4 + i]); }
  bool OperandsAre(size_t from, std::initializer_list<uint8_t> bytes) const {
    size_t i = from;
    for (uint8_t b : bytes) {
      if (i >= n() || op(i) != b) return false;
      ++i;
    }
    return true;
  }
  // The track index of a track specifier 20 10 01 th tl at operand `at`.
  std::optional<uint16_t> TrackAt(size_t at) const {
    if (at + 5 > n() || !OperandsAre(at, {0x20, 0x10, 0x01})) return std::nullopt;
    return op16(at + 3);
  }
  // The answers echo the command with the response code in front.
  Bytes Respond(uint8_t code) const { return usb::EchoAnswer(f, code); }
  Bytes Accepted() const { return Respond(carryOut ? kResponseAccepted : kResponseImplemented); }
  Bytes Rejected() const { return Respond(kResponseRejected); }
  Bytes NotImplemented() const { return Respond(kResponseNotImplemented); }
};

}  // namespace dervo::sim
