#include "app/serve_note.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace dervo::app {
namespace {

// A folder for the notes: a real folder (not a link), the user's own, that
// nobody else may write into; created when missing.
bool UsableFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

std::optional<std::string> NoteFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
      (info.st_mode & 022) == 0) {
    const std::string folder = std::string(runtime) + "/dervo";
    if (UsableFolder(folder)) return folder;
  }
  const std::string folder = "/tmp/dervo-" + std::to_string(geteuid());
  if (UsableFolder(folder)) return folder;
  return std::nullopt;
}

// One name for one recorder however it was named: a disc file by its path
// with links and "." and ".." resolved.
std::string DeviceKey(const std::string& device) {
  if (device.rfind("sim:", 0) != 0 || device.size() == 4) return device;
  char resolved[PATH_MAX];
  if (realpath(device.c_str() + 4, resolved) == nullptr) return device;
  return std::string("sim:") + resolved;
}

std::optional<std::string> NotePath(const std::string& key) {
  const auto folder = NoteFolder();
  if (!folder) return std::nullopt;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a: a short file name for any key
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "/serve-%016llx", static_cast<unsigned long long>(hash));
  return *folder + name;
}

// An address as a server writes one; anything else in a note is not shown.
bool PlainAddress(const std::string& address) {
  if (address.rfind("http://", 0) != 0 || address.size() > 256) return false;
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

ServeNote::ServeNote(const std::string& device, const std::string& address) {
  const std::string key = DeviceKey(device);
  const auto path = NotePath(key);
  if (!path) return;
  // Written whole beside its place, then renamed over it.
  const std::string temporary = *path + ".new-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = std::to_string(getpid()) + "\n" + address + "\n" + key + "\n";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) == 0 && written && rename(temporary.c_str(), path->c_str()) == 0) {
    path_ = *path;
  } else {
    unlink(temporary.c_str());
  }
}

ServeNote::~ServeNote() {
  if (!path_.empty()) unlink(path_.c_str());
}

std::optional<std::string> ServingPage(const std::string& device) {
  const std::string key = DeviceKey(device);
  const auto path = NotePath(key);
  if (!path) return std::nullopt;
  std::ifstream note(*path);
  std::string pid, address, noted;
  if (!std::getline(note, pid) || !std::getline(note, address) || !std::getline(note, noted)) return std::nullopt;
  if (noted != key || !PlainAddress(address) || pid.empty() || pid.size() > 9 ||
      pid.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // A server that died left its note behind; only a live one counts.
  const auto process = static_cast<pid_t>(std::stol(pid));
  if (process <= 0 || (kill(process, 0) != 0 && errno != EPERM)) return std::nullopt;
  return address;
}

}  // namespace dervo::app
