/* SPDX-License-Identifier: MIT */
// Every export of the library as the export driver runs it: its arguments
// read from the fuzz input, its host buffers guarded, its result convention
// and the most commands one call may send. After each call the driver checks
// the invariants no recorder may break: the busy gate free, ApiLock not held,
// no byte written outside a host buffer or into a reserved field, the result
// within the export's convention, the last error one of the library's codes,
// and the run within its bound of commands and transfers.
//
// The input of one export: its index (a byte, modulo the number of exports),
// then its arguments in order, the transport's replies following as the calls
// make transfers. Arguments: numbers and handles U32; a pointer a byte (odd:
// null) before its buffer; a text or frame that byte, a U16 length and its
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "host_buffers.h"
#include "result_conventions.h"

namespace dervo::fuzz {

using test::Convention;

struct ExportCase {
  const char* name;
  Convention convention;
  uint32_t maxCommands;  // AV/C commands one call may send
  int64_t (*run)(FuzzInput& in, HostBuffers& buffers);
};

const std::vector<ExportCase>& ExportCases();
// The index byte that selects an export; aborts for a name not in the table.
uint8_t ExportIndex(std::string_view name);

struct Outcome {
  const ExportCase* which;
  int64_t result;
  bool succeeded;  // the result is the convention's success
  bool lied;       // a receive reported bytes it never wrote (and the honest replay agreed)
};

// Runs one export read from `in`, the transport reading its replies from the
// same input, and checks the invariants; on a broken one it prints what broke
// and aborts, which the fuzzer reports as a finding. A run in which the
// transport reported more bytes than it wrote runs again from the same state
// with zeros written in their place, and must give the same result, last
// error, host buffers, AV/C frames and number of transfers.
Outcome RunOneExport(FuzzInput& in);

// At most this many exports run from one input, one after another.
inline constexpr int kMaxExportsPerInput = 8;

}  // namespace dervo::fuzz
