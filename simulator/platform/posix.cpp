// SPDX-License-Identifier: MIT
// The simulator's platform layer on POSIX: realpath, flock on the disc file,
// an exclusive new file + fsync + rename for a save, and iconv for code page
// 932.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "simulator/platform/platform.h"

namespace dervo::sim::platform {
namespace {

std::string Reason() { return std::strerror(errno); }

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One iconv descriptor per direction and thread, opened at first use; an
// iconv without the code page leaves the descriptor invalid for good.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in`; the number of bytes written to `out`, or nullopt.
  std::optional<size_t> Convert(const char* in, size_t inSize, char* out, size_t outSize) {
    if (!valid()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a failed call may have left a shift state
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = inSize;
    char* outPtr = out;
    size_t outLeft = outSize;
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    return outSize - outLeft;
  }

 private:
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

}  // namespace

bool ResolvePath(const std::string& path, ResolvedPath& resolved, std::string& why) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    resolved.full = real;
    std::free(real);
    const size_t slash = resolved.full.rfind('/');
    resolved.folder = slash == 0 ? "/" : resolved.full.substr(0, slash);
    resolved.name = resolved.full.substr(slash + 1);
    return true;
  }
  if (errno != ENOENT) {
    why = Reason();
    return false;
  }
  // Missing: a new file, unless the name is there as a link to nothing.
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0) {
    why = "a link to a file that does not exist";
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    why = "no file name";
    return false;
  }
  char* folder = ::realpath(Folder(path).c_str(), nullptr);
  if (folder == nullptr) {
    why = "its folder cannot be reached: " + Reason();
    return false;
  }
  resolved.folder = folder;
  std::free(folder);
  resolved.name = name;
  resolved.full = (resolved.folder == "/" ? "" : resolved.folder) + "/" + name;
  return true;
}

FileLock::Result FileLock::Acquire(const ResolvedPath& path, std::unique_ptr<FileLock>& lock, std::string& why) {
  // A save that replaces the file between its open and its lock leaves this
  // open holding the old file: then the lock is taken again, on the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat named;
    if (::lstat(path.full.c_str(), &named) != 0) {
      if (errno == ENOENT) return Result::kMissing;
      why = Reason();
      return Result::kFailed;
    }
    // Checked before the open too, so that no device is ever opened.
    if (!S_ISREG(named.st_mode)) {
      why = "not a regular file";
      return Result::kRefused;
    }
    const int fd = ::open(path.full.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      why = errno == ELOOP ? "not a regular file" : Reason();
      return errno == ELOOP ? Result::kRefused : Result::kFailed;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      why = "not a regular file";
      ::close(fd);
      return Result::kRefused;
    }
    // flock, not fcntl: its lock belongs to this open, so that a second open
    // in the same process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool inUse = errno == EWOULDBLOCK;
      why = "cannot lock: " + Reason();
      ::close(fd);
      return inUse ? Result::kInUse : Result::kFailed;
    }
    struct stat now;
    if (::stat(path.full.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) {
      ::close(fd);
      continue;
    }
    // A file with no write permission is read-only for root as well.
    std::string readOnly;
    if ((opened.st_mode & 0222) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(opened.st_mode & 07777));
      readOnly = std::string("it is read-only (mode ") + mode + ")";
    } else if (::faccessat(AT_FDCWD, path.full.c_str(), W_OK, AT_EACCESS) != 0) {
      readOnly = "this user may not write it: " + Reason();
    } else if (::faccessat(AT_FDCWD, path.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      readOnly = "this user may not write its folder " + path.folder + ": " + Reason();
    }
    lock.reset(new FileLock(fd, path.full, std::move(readOnly)));
    return Result::kLocked;
  }
  why = "replaced again and again while it was being locked";
  return Result::kFailed;
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

FileLock::ReadResult FileLock::Read(size_t sizeMax, std::string& text, std::string& why) const {
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::pread(static_cast<int>(handle_), buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Reason();
      return ReadResult::kFailed;
    }
    if (n == 0) return ReadResult::kRead;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > sizeMax) return ReadResult::kTooLarge;
  }
}

NewFile::~NewFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

NewFile::Created NewFile::Create(const std::string& path, const FileLock* like, std::string& why) {
  // Exclusive, so never through a link; a new disc file gets the mode the
  // umask leaves, a replacement first none for others, then the old one's.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, like ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Created::kExists;
    why = Reason();
    return Created::kFailed;
  }
  const auto fail = [&] {
    why = Reason();
    ::close(fd);
    ::unlink(path.c_str());
    return Created::kFailed;
  };
  // Locked from the start: the lock that the file carries once in place, and
  // the sign that it is no leftover of a crash.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
  if (like != nullptr) {
    struct stat old;
    if (::fstat(static_cast<int>(like->handle_), &old) != 0) return fail();
    // The owner first: a change of owner clears the set-id bits of the mode.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not permitted: the old group alone where this user is in it, else
      // the file stays this user's.
      const int groupKept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      static_cast<void>(groupKept);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return fail();
  }
  handle_ = fd;
  path_ = path;
  return Created::kCreated;
}

bool NewFile::Write(const char* data, size_t size, std::string& why) {
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? Reason() : "nothing was written";
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool NewFile::Flush(std::string& why) {
  if (::fsync(static_cast<int>(handle_)) == 0) return true;
  why = Reason();
  return false;
}

NewFile::Moved NewFile::MoveIntoPlace(const std::string& target, bool replace, std::unique_ptr<FileLock>& lock,
                                      std::string& why) {
  if (replace) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      why = Reason();
      return Moved::kFailed;
    }
  } else if (::link(path_.c_str(), target.c_str()) == 0) {
    ::unlink(path_.c_str());
  } else if (errno == EEXIST) {
    return Moved::kTaken;
  } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
    // A file system without hard links: a plain rename, which another
    // recorder creating the same file at the same moment could overtake.
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      why = Reason();
      return Moved::kFailed;
    }
  } else {
    why = Reason();
    return Moved::kFailed;
  }
  std::string readOnly = lock == nullptr ? std::string() : lock->ReadOnlyReason();
  lock.reset(
      new FileLock(handle_, target, std::move(readOnly)));  // and the old file's lock goes with the old descriptor
  handle_ = -1;
  return Moved::kMoved;
}

void FlushFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

void RemoveIfAbandoned(const std::string& path) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  // A save in progress holds its new file locked.
  if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

std::optional<char32_t> DecodeCodePage932(uint8_t lead, uint8_t trail) {
  thread_local Converter decoder("UTF-32BE", "CP932");
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  uint8_t out[8];
  const auto size = decoder.Convert(pair, 2, reinterpret_cast<char*>(out), sizeof out);
  if (!size || *size != 4) return std::nullopt;
  return static_cast<char32_t>(out[0]) << 24 | static_cast<char32_t>(out[1]) << 16 |
         static_cast<char32_t>(out[2]) << 8 | out[3];
}

std::optional<uint16_t> EncodeCodePage932(char32_t c) {
  thread_local Converter encoder("CP932", "UTF-32BE");
  const char in[4] = {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
                      static_cast<char>(c)};
  uint8_t out[8];
  const auto size = encoder.Convert(in, 4, reinterpret_cast<char*>(out), sizeof out);
  if (!size || *size != 2) return std::nullopt;
  return static_cast<uint16_t>(out[0] << 8 | out[1]);
}

namespace {

int endPipe[2] = {-1, -1};
pid_t endOwner = 0;
void (*endFlush)() = nullptr;
constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// In the handler only what is safe there: the signal's number to the thread
// that flushes. A child forked since ends at once, as it would have.
void NoteEnd(int number) {
  const int saved = errno;
  if (getpid() != endOwner) {
    ::signal(number, SIG_DFL);
    ::raise(number);
  }
  const auto byte = static_cast<unsigned char>(number);
  if (::write(endPipe[1], &byte, 1) != 1) {
    ::signal(number, SIG_DFL);
    ::raise(number);
  }
  errno = saved;
}

}  // namespace

void OnCatchableEnd(void (*flush)()) {
  if (::pipe(endPipe) != 0) return;
  ::fcntl(endPipe[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(endPipe[1], F_SETFD, FD_CLOEXEC);
  endOwner = ::getpid();
  endFlush = flush;
  std::thread([] {
    unsigned char number = 0;
    for (;;) {
      const ssize_t got = ::read(endPipe[0], &number, 1);
      if (got == 1) break;
      if (got < 0 && errno == EINTR) continue;
      return;
    }
    endFlush();
    ::signal(number, SIG_DFL);
    ::kill(::getpid(), number);
  }).detach();
  for (const int number : kEndSignals) {
    struct sigaction old = {};
    if (::sigaction(number, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
      continue;  // the host's own, or ignored
    struct sigaction action = {};
    action.sa_handler = NoteEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
  }
}

}  // namespace dervo::sim::platform
