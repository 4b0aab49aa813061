// Work on hostile input done in a child process, so that a crash, a stack
// overflow or a hang in a library we call (TagLib over a crafted file) ends
// that child and costs the one item, never the caller.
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
};

// One item's outcome: the bytes its work returned, or why it has none (the
// work crashed, ran past the limit or threw), as a sentence.
struct IsolatedAnswer {
  bool done = false;
  std::string bytes;  // when done
  std::string why;    // when not
};

// Runs `work` for the items 0 to count - 1, in order, in a child process that
// answers item by item. When an item's work ends the child or takes longer
// than the limit, that item gets its reason and the rest go on in a new
// child. The child writes nothing to the terminal. Throws a Failure when no
// child can be started.
std::vector<IsolatedAnswer> RunIsolated(size_t count, const std::function<std::string(size_t)>& work,
                                        const IsolatedLimits& limits = {});

}  // namespace dervo::app
