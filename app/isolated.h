/* SPDX-License-Identifier: MIT */
// Work on hostile input done in a child process, so that a crash, a stack
// overflow or a hang in a library we call (TagLib over a crafted file) ends
// that child and costs the one item, never the caller; and so that what such
// a library leaks or leaves in its globals (libcue over a sheet it refuses)
// goes with the child.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace dervo::app {

struct IsolatedLimits {
  std::chrono::milliseconds perItem{10000};  // from the item's start to its answer
  size_t stackBytes = 8u << 20;              // the child's stack, at most
  size_t answerBytes = 256u << 20;           // one item's answer, at most
};

// One item's outcome: the bytes its work returned, or why it has none (the
// work crashed, ran past a limit or threw), as a sentence: "it crashed
// (signal 11, SIGSEGV)", "it took longer than 10 s", "it gave more than
// 1048576 bytes", "it failed: " and what the work threw.
struct IsolatedAnswer {
  bool done = false;
  std::string bytes;  // when done
  std::string why;    // when not
};

// Runs `work` for the items 0 to count - 1, in order, in a child process that
// answers item by item. When an item's work ends the child, takes longer
// than the limit or answers more than its bound, the child is ended, that
// item gets its reason and the rest go on in a new child. The child writes
// nothing to the terminal, starts no thread, and ends with _exit: no atexit
// handler, stream flush or leak check of the caller's runs in it. Throws a
// Failure when no child can be started.
std::vector<IsolatedAnswer> RunIsolated(size_t count, const std::function<std::string(size_t)>& work,
                                        const IsolatedLimits& limits = {});

}  // namespace dervo::app
