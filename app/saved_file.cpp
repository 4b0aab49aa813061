#include "app/saved_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/failure.h"

namespace dervo::app {
namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int error) {
  throw Failure("cannot " + std::string(what) + " \"" + path + "\": " + std::strerror(error));
}

// The umask, read without setting it (umask(2) can only set it, which would
// race with other threads creating files).
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

}  // namespace

void SaveFileWhole(const std::string& path, std::string_view bytes) {
  std::string target = path;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) Fail(path, "follow the link", errno);
    target = resolved;
  }
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) throw Failure("cannot write \"" + path + "\": it is not a regular file");
  const std::filesystem::path where(target);
  const std::string folder = where.has_parent_path() ? where.parent_path().string() : ".";
  std::string temporary = folder + "/." + where.filename().string() + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) Fail(path, "create a file beside", errno);
  const auto abandon = [&](const char* what) {
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    Fail(path, what, error);
  };
  mode_t mode = 0;
  if (exists) {
    mode = info.st_mode & 07777;
  } else {
    mode = 0666 & ~ProcessUmask();
  }
  if (fchmod(fd, mode) != 0) abandon("set the mode of a file beside");
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) abandon("write");
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) abandon("flush");
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    Fail(path, "write", error);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    Fail(path, "replace", error);
  }
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace dervo::app
