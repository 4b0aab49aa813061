/* SPDX-License-Identifier: MIT */
// The fuzzing transport: the seven HaluUsb* functions in the place of
// libDervoUSB, playing a recorder whose every status record, answer, count and
// transfer failure comes from the fuzz input. Time is fake: each transfer
// takes kTransferMs of it and a sleep takes what it asks, so the exchange's
// time bounds are reached in a few transfers, and an export's in a few
// hundred.
//
// Each receive reads one reply from the input: a Reply byte (taken modulo
// kKinds), then its payload. The same reply means a status record to a status
// read (request 0x01) and an AV/C answer to an answer read (request 0x81);
// the answers are mostly made from the last frame the library sent, so that a
// good answer costs the fuzzer a byte or two. Each send reads one byte: 0
// fails it, any other value is the transport's result.
//
// Every transfer is answered as late as the transport lets a recorder, just
// inside its 15 s time-out, so that the bounds of a command and of a whole
// export are met at their latest.
//
// A kCount reply that reports more bytes than it holds, within the length
// asked for, is a transport that lies: it wrote only the first bytes of what
// it reports received. The run is marked as one that lied, and the same run
// can be served again honestly, those bytes written as zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace dervo::fuzz {

enum class Reply : uint8_t {
  // payload                        status read             answer read
  kFail,        // -                  fails                   fails
  kReady,       // -                  01 81 00 02 (512)       the request, as the recorder's yes
  kNotReady,    // -                  00 00 00 00             the request, as INTERIM
  kAnnounce,    // code, U16 length   01 81 length            the request with response `code`
  kEchoData,    // code, U16 announced, U16 n, n bytes
                //                    01 code announced       the request with `code`, data_length
                //                                            `announced` and the n bytes after it
  kEchoExtra,   // code, U8 n, n bytes    01 FF 00 00       the request with `code`, n bytes after it
  kEchoMutate,  // U16 at, value          00 81 at          the yes with byte at (mod size) = value
  kRaw,         // U16 n, n bytes         the bytes         the bytes
  kCount,       // U16 n, n bytes, U32 count: the bytes, with `count` reported as received
  kRepeat,      // a reply: served to every later read of the same kind in this export's run
  kKinds
};

// The response codes kAnnounce, kEchoData and kEchoExtra pick from (code mod 8).
inline constexpr uint8_t kReplyCodes[8] = {0x09, 0x0C, 0x0D, 0x0B, 0x0A, 0x08, 0x0F, 0x00};

// Fake time each transfer takes.
inline constexpr uint64_t kTransferMs = 14900;

// What the transport counted during one export's run.
struct RunStats {
  uint64_t transfers = 0;
  uint32_t commands = 0;  // AV/C sends (request 0x80)
  uint64_t sinceCommand = 0;
  uint64_t mostBetweenCommands = 0;
  uint64_t elapsedMs = 0;  // fake time since the run began
  // A receive reported more bytes than its reply wrote into the buffer.
  bool lied = false;
  std::vector<std::vector<uint8_t>> frames;  // the AV/C frames sent, in order
  // The first send whose bytes were not all defined (under memcheck), or empty.
  std::string undefinedSend;
};

// The input the transport reads from, for the exports run until Detach.
void Attach(FuzzInput* input);
void Detach();
// Starts one export's run: repeats end, counts start from zero, replies are
// served as they are read. What the run starts from is kept for its replay.
void BeginRun();
// Starts the run BeginRun started once more, from the same state (the last
// frame sent, the clock), every reply served honestly: the bytes a count
// reports beyond those the reply holds are written as zeros.
void ReplayRunHonestly();
const RunStats& Stats();

}  // namespace dervo::fuzz
