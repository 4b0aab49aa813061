// SPDX-License-Identifier: MIT
#include "app/serve_note.h"

#include <dirent.h>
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
#include <sstream>
#include <string_view>
#include <vector>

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

// A process, its start, an address and a device name fit in far less.
constexpr size_t kNoteSizeMax = 8192;

std::optional<uint64_t> Number(const std::string& text, size_t digitsMax) {
  if (text.empty() || text.size() > digitsMax || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

// When the process started, in clock ticks since the boot (field 22 of
// /proc/PID/stat): with the process id, a name no later process reuses.
// Nothing when there is no such process, or it is not this user's.
std::optional<uint64_t> ProcessStart(pid_t process) {
  const std::string folder = "/proc/" + std::to_string(process);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || info.st_uid != geteuid()) return std::nullopt;
  std::ifstream file(folder + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command's name comes in parentheses and may hold any of them.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int number = 3; number <= 22; ++number) {
    if (!(fields >> field)) return std::nullopt;
  }
  return Number(field, 20);
}

// What a note names, as its server wrote it.
struct Note {
  pid_t process = 0;
  uint64_t start = 0;
  std::string address;
  std::string key;
};

// The entry at `path` as it was when it was looked at, for removing it only
// if it is still the same one.
struct Seen {
  dev_t device = 0;
  ino_t inode = 0;
};

enum class Found { kNothing, kNote, kStale };

// The note at `path`, opened as disc files are: a regular file of this user
// (never a link, a FIFO or a device, none of which is opened for reading),
// no wait on the open, no more than a note's size read. kStale for anything
// else there, or a note whose server is gone.
Found ReadNote(const std::string& path, Note& note, Seen& seen) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) return Found::kNothing;
  seen = {named.st_dev, named.st_ino};
  if (!S_ISREG(named.st_mode) || named.st_uid != geteuid()) return Found::kStale;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Found::kNothing : Found::kStale;
  struct stat opened {};
  char buffer[kNoteSizeMax + 1];
  size_t size = 0;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino) {
    while (size < sizeof buffer) {
      const ssize_t n = read(fd, buffer + size, sizeof buffer - size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      size += static_cast<size_t>(n);
    }
  }
  close(fd);
  const std::string text(buffer, size);
  if (text.empty() || text.size() > kNoteSizeMax || text.back() != '\n') return Found::kStale;
  std::istringstream lines(text);
  std::string pid, start, extra;
  if (!std::getline(lines, pid) || !std::getline(lines, start) || !std::getline(lines, note.address) ||
      !std::getline(lines, note.key) || std::getline(lines, extra)) {
    return Found::kStale;
  }
  const auto process = Number(pid, 9);
  const auto started = Number(start, 20);
  if (!process || *process == 0 || !started) return Found::kStale;
  note.process = static_cast<pid_t>(*process);
  note.start = *started;
  // A server that died left its note behind, and its process id may belong
  // to another process now: only the process that wrote the note counts.
  if (ProcessStart(note.process) != note.start) return Found::kStale;
  return Found::kNote;
}

// Takes away what was seen at `path` (an empty folder too, which would keep
// a note from its place), unless something else took its place.
void RemoveIfSame(const std::string& path, const Seen& seen) {
  struct stat now {};
  if (lstat(path.c_str(), &now) == 0 && now.st_dev == seen.device && now.st_ino == seen.inode)
    std::remove(path.c_str());
}

bool IsNoteName(const std::string& name) {
  constexpr std::string_view kPrefix = "serve-";
  return name.size() == kPrefix.size() + 16 && name.rfind(kPrefix, 0) == 0 &&
         name.find_first_not_of("0123456789abcdef", kPrefix.size()) == std::string::npos;
}

// The notes of servers that are gone, and what a server killed while it
// wrote its note left beside it (NOTE.new-PID), for every recorder.
void RemoveStaleNotes(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const size_t mark = name.find(".new-");
    if (mark != std::string::npos && IsNoteName(name.substr(0, mark))) {
      const auto writer = Number(name.substr(mark + 5), 9);
      struct stat info {};
      if (writer && kill(static_cast<pid_t>(*writer), 0) != 0 && errno == ESRCH && lstat(path.c_str(), &info) == 0)
        RemoveIfSame(path, {info.st_dev, info.st_ino});
    } else if (IsNoteName(name)) {
      Note note;
      Seen seen;
      if (ReadNote(path, note, seen) == Found::kStale) RemoveIfSame(path, seen);
    }
  }
}

}  // namespace

ServeNote::ServeNote(const std::string& device, const std::string& address) {
  const std::string key = DeviceKey(device);
  const auto path = NotePath(key);
  const auto start = ProcessStart(getpid());
  if (!path || !start) return;
  RemoveStaleNotes(path->substr(0, path->rfind('/')));
  // Written whole beside its place, then renamed over it.
  const std::string temporary = *path + ".new-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text =
      std::to_string(getpid()) + "\n" + std::to_string(*start) + "\n" + address + "\n" + key + "\n";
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

std::optional<std::string> RuntimeFolder() { return NoteFolder(); }

std::optional<std::string> ServingPage(const std::string& device) {
  const std::string key = DeviceKey(device);
  const auto path = NotePath(key);
  if (!path) return std::nullopt;
  Note note;
  Seen seen;
  switch (ReadNote(*path, note, seen)) {
    case Found::kNothing:
      return std::nullopt;
    case Found::kStale:
      RemoveIfSame(*path, seen);
      return std::nullopt;
    case Found::kNote:
      break;
  }
  // A live server's note for another recorder whose name has the same hash
  // is not this one's, and stays.
  if (note.key != key || !PlainAddress(note.address)) return std::nullopt;
  return note.address;
}

}  // namespace dervo::app
