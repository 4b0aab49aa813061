/*
 * Runs a piece of work in a forked process and brings its string back through a pipe, so that a
 * crash, a hang or a leak there stays out of the caller. The parent reads until the pipe closes,
 * the time runs out or the output grows too large, then reaps the child. The result counts only if
 * the pipe was read to its end and the child exited with status 0.
 */
#include "app/title_import/in_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dervo::app::title_import {
namespace {

// In the child: only what is safe after a fork in a threaded process.
[[noreturn]] void Finish(int fd, const std::string& bytes, int code) {
  // A pipe may take fewer bytes than offered, so the loop goes on from what was sent. _exit skips
  // the exit handlers and stdio buffers copied from the parent.
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(3);
    sent += static_cast<size_t>(n);
  }
  _exit(code);
}

std::string Ended(int status) {
  if (WIFSIGNALED(status)) return "it ended on signal " + std::to_string(WTERMSIG(status));
  return "it ended with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

ChildOutcome RunInChild(const std::function<std::string()>& work, size_t outputMax,
                        std::chrono::milliseconds timeLimit) {
  ChildOutcome outcome;
  int fds[2];
  // Close-on-exec: a program another thread starts meanwhile does not keep
  // the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    outcome.failure = std::string("no pipe could be made: ") + std::strerror(errno);
    return outcome;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    outcome.failure = std::string("no process could be started: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    close(fds[0]);
    try {
      // Finish does not return, and the catch keeps an exception from unwinding into the child's
      // copy of the caller.
      Finish(fds[1], work(), 0);
    } catch (...) {
      Finish(fds[1], "", 2);
    }
  }
  // While the parent held this end open, read would never report the end of the output.
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  bool killed = false;
  char buffer[16384];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew on each pass, so a child that trickles bytes cannot extend
    // its limit.
    if (left.count() <= 0) {
      outcome.failure = "it ran out of time (" + std::to_string(timeLimit.count() / 1000) + " s)";
      killed = true;
      break;
    }
    pollfd wait{fds[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      outcome.failure = std::string("its output could not be read: ") + std::strerror(errno);
      killed = true;
      break;
    }
    if (ready == 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      outcome.failure = std::string("its output could not be read: ") + std::strerror(errno);
      killed = true;
      break;
    }
    if (n == 0) break;
    outcome.output.append(buffer, static_cast<size_t>(n));
    if (outcome.output.size() > outputMax) {
      outcome.failure = "it gave more than " + std::to_string(outputMax) + " bytes";
      killed = true;
      break;
    }
  }
  close(fds[0]);
  // The kill must precede waitpid, which would otherwise wait for as long as the child keeps
  // working.
  if (killed) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // After a kill the reason is already set, and the signal in the status would only hide it.
  if (!killed) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      outcome.ok = true;
    } else {
      outcome.failure = Ended(status);
    }
  }
  if (!outcome.ok) outcome.output.clear();
  return outcome;
}

}  // namespace dervo::app::title_import
