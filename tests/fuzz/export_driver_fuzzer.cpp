// SPDX-License-Identifier: MIT
// The export driver: the input picks exports and their arguments and plays
// the recorder under them through the fuzzing transport; the invariants are
// checked after each export (export_cases.h).
#include <cstddef>
#include <cstdint>

#include "export_cases.h"
#include "fuzz_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dervo::fuzz::FuzzInput in(data, size);
  dervo::fuzz::Attach(&in);
  for (int i = 0; i < dervo::fuzz::kMaxExportsPerInput && !in.Empty(); ++i) dervo::fuzz::RunOneExport(in);
  dervo::fuzz::Detach();
  return 0;
}
