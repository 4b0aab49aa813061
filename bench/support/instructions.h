/* SPDX-License-Identifier: MIT */
// Instructions per call, counted by callgrind: unlike a time, the count of a
// piece of code is the same from run to run on a busy machine, so small
// differences in the library's fixed cost show. After the timed benchmarks the
// binary runs itself once more under `valgrind --tool=callgrind`, where each
// registered call runs kInstructionRounds times with collection on and its
// count is dumped under its name; the counts come back as results for the
// goals, under "instructions/NAME", counter "instructions" (per call).
#pragma once

#include <functional>
#include <string>

#include "goals.h"

namespace dervo::bench {

inline constexpr int kInstructionRounds = 100;

// `prepare` runs before the counted rounds (and once more uncounted, with the
// call, to warm up), `call` is what is counted.
void AddInstructionCount(const std::string& name, std::function<void()> prepare, std::function<void()> call);

// The flag of the counting run, and that run: counts every registered call
// and dumps each count. 0 on success.
inline constexpr const char* kCountInstructionsFlag = "--dervo_count_instructions";
int RunInstructionCounts();

// Runs this binary under callgrind with the flag above and adds the counts to
// `results`. Empty on success, else why nothing was counted (no valgrind, say).
std::string CountInstructions(Results& results);

}  // namespace dervo::bench
