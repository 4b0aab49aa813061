// SPDX-License-Identifier: MIT
#include "usb/trace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <io.h>

#include "simulator/platform/win32_text.h"
#else
#include <unistd.h>
#endif

#include "usb/environment.h"

namespace dervo::usb {
namespace {

std::mutex gMutex;
FILE* gOut = nullptr;
bool gOwned = false;
// The setting whose file was refused last, so that the reason is said once.
std::string gRefused;

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (IsControlCharacter(c)) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

#ifdef _WIN32
// The name is UTF-8 (EILSEQ when it is not), opened through the wide call.
int OpenForWriting(const char* path, Opening opening, int) {
  std::wstring wide;
  if (!win32::Utf8ToWide(path, wide)) {
    errno = EILSEQ;
    return -1;
  }
  const int how = opening == Opening::kAppend ? _O_APPEND : _O_TRUNC | _O_BINARY;
  return ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_NOINHERIT | how, _S_IREAD | _S_IWRITE);
}
int CloseFile(int fd) { return ::_close(fd); }
bool IsRegular(int fd) {
  struct _stat64 info;
  return ::_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}
FILE* StreamOf(int fd, Opening opening) { return ::_fdopen(fd, opening == Opening::kAppend ? "a" : "wb"); }
#else
// Without following a link in the last part of the path, and without waiting
// for a FIFO's reader: the open itself never blocks.
int OpenForWriting(const char* path, Opening opening, int mode) {
  // A file that is not regular is never truncated: O_TRUNC leaves FIFOs and
  // devices alone, and they are refused below.
  const int how = opening == Opening::kAppend ? O_APPEND : O_TRUNC;
  return ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | how, mode);
}
int CloseFile(int fd) { return ::close(fd); }
bool IsRegular(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
FILE* StreamOf(int fd, Opening opening) { return ::fdopen(fd, opening == Opening::kAppend ? "a" : "w"); }
#endif

}  // namespace

FILE* OpenOutputFile(const std::string& path, Opening opening, int mode, std::string& why) {
  const int fd = OpenForWriting(path.c_str(), opening, mode);
  if (fd < 0) {
    const int error = errno;
#ifdef ELOOP
    if (error == ELOOP) {
      why = "it is a symbolic link";
      return nullptr;
    }
#endif
    // ENXIO: a FIFO nobody reads, a socket, a device that is not there.
    why = error == ENXIO    ? "it is not a regular file"
          : error == EILSEQ ? "the name is not UTF-8"
                            : std::strerror(error);
    return nullptr;
  }
  if (!IsRegular(fd)) {
    CloseFile(fd);
    why = "it is not a regular file";
    return nullptr;
  }
  FILE* out = StreamOf(fd, opening);
  if (out == nullptr) {
    why = std::strerror(errno);
    CloseFile(fd);
  }
  return out;
}

bool IsControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

void ConfigureTrace() {
  const std::string setting = EnvironmentValue("DERVO_USB_TRACE").value_or("");
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOwned && gOut != nullptr) std::fclose(gOut);
  gOut = nullptr;
  gOwned = false;
  if (setting.empty() || setting == "0") {
    gRefused.clear();
    return;
  }
  if (setting == "1") {
    gOut = stderr;
    gRefused.clear();
    return;
  }
  std::string why;
  gOut = OpenOutputFile(setting, Opening::kAppend, 0666, why);
  gOwned = gOut != nullptr;
  if (gOwned) {
    gRefused.clear();
    return;
  }
  // Whoever set the variable asked for a trace and would otherwise look for
  // one in vain: one line where "1" writes, not one per open.
  if (setting != gRefused) {
    std::fprintf(stderr, "dervo-usb trace is off: cannot append to %s: %s\n", Printable(setting).c_str(), why.c_str());
    std::fflush(stderr);
    gRefused = setting;
  }
}

void TraceTransfer(uint32_t handle, bool toDevice, uint32_t request, const uint8_t* bytes, uint32_t count, bool ok) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOut == nullptr) return;
  std::fprintf(gOut, "dervo-usb #%u %s %02X:", handle, toDevice ? "send" : "recv", request);
  if (!ok) {
    std::fputs(" failed", gOut);
  } else {
    for (uint32_t i = 0; i < count; ++i) std::fprintf(gOut, " %02X", bytes[i]);
  }
  std::fputc('\n', gOut);
  std::fflush(gOut);
}

void TraceNote(const std::string& text) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOut == nullptr) return;
  std::fprintf(gOut, "dervo-usb %s\n", Printable(text).c_str());
  std::fflush(gOut);
}

}  // namespace dervo::usb
