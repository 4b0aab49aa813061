// Work on a hostile input that a library may leak on, corrupt its own state
// over or crash in, done in a forked child so that none of it reaches this
// process: the child runs the work and sends its bytes back over a pipe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace dervo::app::title_import {

struct ChildOutcome {
  bool ok = false;      // the work ran to its end and its bytes are in `output`
  std::string output;   // what the work gave, whole, when ok
  std::string failure;  // why not, when !ok: "it ran out of time (10 s)", "it ended on signal 11"
};

// Runs `work` in a child of this process and gives back what it returned. A
// child that runs longer than `timeLimit` or gives more than `outputMax`
// bytes is killed. The child starts no thread, and it ends with _exit: no
// atexit handler, stream flush or leak check of the parent's runs in it.
ChildOutcome RunInChild(const std::function<std::string()>& work, size_t outputMax,
                        std::chrono::milliseconds timeLimit);

}  // namespace dervo::app::title_import
