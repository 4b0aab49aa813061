// SPDX-License-Identifier: MIT
#include "app/isolated.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>

#include "app/failure.h"

namespace dervo::app {
namespace {

// A record of the child's: one byte of kind, eight of length, the bytes.
constexpr char kAnswer = 'A';
constexpr char kThrew = 'T';
constexpr size_t kHeaderBytes = 9;
// More than any exception's words; the child cuts them there, so a longer
// record is a child gone wrong.
constexpr uint64_t kThrownBytesMax = 1u << 20;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteRecord(int fd, char kind, const std::string& bytes) {
  char header[kHeaderBytes] = {kind};
  const uint64_t length = bytes.size();
  for (size_t i = 0; i < 8; ++i) header[1 + i] = static_cast<char>(length >> (8 * i));
  return WriteAll(fd, header, sizeof header) && WriteAll(fd, bytes.data(), bytes.size());
}

[[noreturn]] void RunChild(int fd, size_t first, size_t count, const std::function<std::string(size_t)>& work,
                           const IsolatedLimits& limits, pid_t parent) {
  // Gone with the caller; quiet (a sanitizer's report of the crash included:
  // the caller reports it); on a stack of its own bound.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  rlimit stack{};
  if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur > limits.stackBytes) {
    stack.rlim_cur = limits.stackBytes;
    ::setrlimit(RLIMIT_STACK, &stack);
  }
  ::signal(SIGPIPE, SIG_DFL);
  for (size_t item = first; item < count; ++item) {
    bool written = false;
    try {
      written = WriteRecord(fd, kAnswer, work(item));
    } catch (const std::exception& e) {
      // Cut to what the caller reads; an exception's words are short.
      written = WriteRecord(fd, kThrew, std::string(e.what(), ::strnlen(e.what(), kThrownBytesMax)));
    } catch (...) {
      written = WriteRecord(fd, kThrew, "an unknown exception");
    }
    if (!written) ::_exit(1);
  }
  // Straight out: no destructor or leak check of the caller's copy runs here.
  ::_exit(0);
}

std::string EndOf(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigabbrev_np(signal);
    return "it crashed (signal " + std::to_string(signal) + (name ? std::string(", SIG") + name : "") + ")";
  }
  if (WIFEXITED(status)) return "it ended with status " + std::to_string(WEXITSTATUS(status));
  return "it ended";
}

// One child's run from item `first`; the answers it gave before it ended are
// appended. Returns how the child ended early, or "" when every item answered.
std::string RunOneChild(size_t first, size_t count, const std::function<std::string(size_t)>& work,
                        const IsolatedLimits& limits, std::vector<IsolatedAnswer>& answers) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw Failure(std::string("cannot start a process to read in: ") + std::strerror(errno));
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw Failure(std::string("cannot start a process to read in: ") + std::strerror(error));
  }
  if (child == 0) {
    ::close(fds[0]);
    RunChild(fds[1], first, count, work, limits, parent);
  }
  ::close(fds[1]);
  const int fd = fds[0];

  std::string buffer;
  std::string ended;
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + limits.perItem;
  bool open = true;
  while (open && answers.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int ready = left <= 0 ? 0 : ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      const auto ms = limits.perItem.count();
      ended = "it took longer than " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
      ::kill(child, SIGKILL);
      break;
    }
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = false;
      continue;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    // Every whole record read so far.
    size_t used = 0;
    while (buffer.size() - used >= kHeaderBytes) {
      uint64_t length = 0;
      for (size_t i = 0; i < 8; ++i)
        length |= static_cast<uint64_t>(static_cast<uint8_t>(buffer[used + 1 + i])) << (8 * i);
      // Judged by its header, before its bytes are read and kept.
      if (buffer[used] == kAnswer && length > limits.answerBytes) {
        ended = "it gave more than " + std::to_string(limits.answerBytes) + " bytes";
        ::kill(child, SIGKILL);
        open = false;
        break;
      }
      if ((buffer[used] == kThrew && length > kThrownBytesMax) || (buffer[used] != kAnswer && buffer[used] != kThrew)) {
        ended = "its answer could not be read";
        ::kill(child, SIGKILL);
        open = false;
        break;
      }
      if (buffer.size() - used - kHeaderBytes < length) break;
      const std::string bytes = buffer.substr(used + kHeaderBytes, length);
      if (buffer[used] == kAnswer) {
        answers.push_back({true, bytes, ""});
      } else {
        answers.push_back({false, "", "it failed: " + bytes});
      }
      used += kHeaderBytes + length;
      deadline = Clock::now() + limits.perItem;
    }
    buffer.erase(0, used);
  }
  ::close(fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (answers.size() < count && ended.empty()) ended = EndOf(status);
  return answers.size() < count ? ended : "";
}

}  // namespace

std::vector<IsolatedAnswer> RunIsolated(size_t count, const std::function<std::string(size_t)>& work,
                                        const IsolatedLimits& limits) {
  std::vector<IsolatedAnswer> answers;
  while (answers.size() < count) {
    const std::string ended = RunOneChild(answers.size(), count, work, limits, answers);
    if (!ended.empty()) answers.push_back({false, "", ended});
  }
  return answers;
}

}  // namespace dervo::app
