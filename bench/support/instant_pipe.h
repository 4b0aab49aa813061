/* SPDX-License-Identifier: MIT */
// A recorder that answers every command at once, inside the benchmark
// process: the seven HaluUsb* functions over a script of commands and their
// answers, served round and round. Each frame the library sends is compared
// with the script, so a benchmark never measures a failure path unnoticed.
//
//   InstantPipe& pipe = InstantPipe::Instance();
//   pipe.Load({{Bytes{0x00, 0x18, 0x08, ...}, Bytes{0x09, 0x18, 0x08, ...}}});
//   DervoFileCount(kBenchHandle);          // drain, send, status, answer
//
// It can also log the transfers of one call, which ReplayTransfers makes
// again straight into the transport: the bare cost of the same transfers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DervoUSB.h"

namespace dervo::bench {

using Bytes = std::vector<uint8_t>;

inline constexpr DeviceHandle kBenchHandle = 0x00B0B0B0;

// One command and the recorder's final answer to it.
struct Exchange {
  Bytes request;
  Bytes answer;
};

// One control transfer as the library made it.
struct Transfer {
  bool send = false;
  uint32_t request = 0;
  uint32_t length = 0;
  Bytes bytes;  // what a send carried
};

class InstantPipe {
 public:
  static InstantPipe& Instance();

  // The commands of one call, in order; the next call starts over.
  void Load(std::vector<Exchange> script);
  // Whether the first status poll after each command finds nothing ready yet,
  // so that the exchange waits once per command (off after Load).
  void HoldFirstPoll(bool hold) { holdFirstPoll_ = hold; }
  // Empty while every frame sent matched the script; else what differed.
  const std::string& Error() const { return error_; }

  void StartLog();
  std::vector<Transfer> StopLog();

  uint32_t Send(DeviceHandle handle, uint32_t request, const uint8_t* buffer, uint32_t length);
  uint32_t Receive(DeviceHandle handle, uint32_t request, uint8_t* buffer, uint32_t length, uint32_t* received);

 private:
  std::vector<Exchange> script_;
  size_t next_ = 0;
  const Bytes* pending_ = nullptr;  // the answer waiting to be read
  bool holdFirstPoll_ = false;
  bool held_ = false;  // the pending answer's first poll was held
  std::string error_;
  bool logging_ = false;
  std::vector<Transfer> log_;
};

// Makes the logged transfers again, in order, through the HaluUsb* functions.
void ReplayTransfers(DeviceHandle handle, const std::vector<Transfer>& transfers);

// Commands among logged transfers: the AV/C sends.
size_t CountCommands(const std::vector<Transfer>& transfers);

}  // namespace dervo::bench
