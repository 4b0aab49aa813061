// The simulator's platform layer on POSIX: flock on the lock file, write +
// fsync + rename for a save, and iconv for code page 932.
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

FileLock::Result FileLock::Acquire(const std::string& path, std::unique_ptr<FileLock>& lock, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = Reason();
    return Result::kCannotCreate;
  }
  // flock, not fcntl: its lock belongs to this open, so that a second open in
  // the same process is refused too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool inUse = errno == EWOULDBLOCK;
    why = Reason();
    ::close(fd);
    return inUse ? Result::kInUse : Result::kCannotLock;
  }
  lock.reset(new FileLock(fd));
  return Result::kLocked;
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

NewFile::~NewFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool NewFile::Create(const std::string& path, std::string& why) {
  handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle_ < 0) why = Reason();
  return handle_ >= 0;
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

bool NewFile::Close(std::string& why) {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) == 0) return true;
  why = Reason();
  return false;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, std::string& why) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  why = Reason();
  return false;
}

void FlushFolderOf(const std::string& path) {
  const int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

ReadResult ReadWholeFile(const std::string& path, size_t sizeMax, std::string& text, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    why = Reason();
    return ReadResult::kFailed;
  }
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Reason();
      ::close(fd);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > sizeMax) {
      ::close(fd);
      return ReadResult::kTooLarge;
    }
  }
  ::close(fd);
  return ReadResult::kRead;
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

}  // namespace dervo::sim::platform
