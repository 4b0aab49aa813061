/* SPDX-License-Identifier: MIT */
// The few services of the operating system the simulator rests on: a disc
// file's name resolved, a lock on it, the steps of an atomic save, reading it
// whole, and the system's converter for code page 932. posix.cpp and
// win32.cpp are the two implementations, with the same behaviour; nothing
// else in simulator/ touches the operating system.
//
// Paths are the host's own: bytes as POSIX calls take them, UTF-8 on Windows
// (whatever the ANSI code page), given to the wide functions as UTF-16. A
// `why` receives the system's reason for a failure, for a person to read, in
// UTF-8 on Windows too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dervo::sim::platform {

// Where a disc file lives, resolved once when it is opened: an absolute name
// with every link followed, so that neither a later change of the working
// folder nor a link's target changing under it moves the saves elsewhere.
struct ResolvedPath {
  std::string full;    // the file itself
  std::string folder;  // the folder that holds it
  std::string name;    // its name in that folder
};
// The file at `path` (which may be missing) in `resolved`; false with the
// reason in `why` when its folder cannot be reached, or `path` is a link to
// nothing, whose target a save would otherwise create.
bool ResolvePath(const std::string& path, ResolvedPath& resolved, std::string& why);

// An exclusive hold on one disc file: refused to every other holder, another
// open in this process as much as another process, while the object lives,
// and released by the system when the process ends, however it ends. Nothing
// is created for it beside the file.
//
// POSIX: flock on the disc file itself, a lock each save hands over to the
// new file before it takes the old one's place. Windows: a kernel semaphore
// named after the file's resolved name, which a file replaced by a save keeps.
class FileLock {
 public:
  enum class Result { kLocked, kMissing, kInUse, kRefused, kFailed };
  // Opens the file at `path` (resolved) without waiting on it and locks it:
  //   kLocked   `lock` holds it;
  //   kMissing  there is none; where the platform locks a name rather than a
  //             file, `lock` holds the name already, else it stays empty
  //             until a new file is moved into place (NewFile);
  //   kInUse    another holder has it;
  //   kRefused  not a regular file: a folder, a FIFO, a device, a link that
  //             appeared after the name was resolved ("not a regular file");
  //   kFailed   the system's reason in `why`.
  // A FIFO or a device is never opened for reading, so nothing waits on one.
  static Result Acquire(const ResolvedPath& path, std::unique_ptr<FileLock>& lock, std::string& why);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Whether this process may replace the file: false when it may not write
  // the file or its folder, or the file is marked read-only (no write
  // permission for anyone; the read-only attribute on Windows), even for a
  // process whose privileges would let it write it anyway.
  bool Writable() const { return readOnly_.empty(); }
  // Why it may not be replaced, for a person to read; empty when it may.
  const std::string& ReadOnlyReason() const { return readOnly_; }

  enum class ReadResult { kRead, kTooLarge, kFailed };
  // The whole file as it stands: kTooLarge past `sizeMax` bytes, kFailed
  // with the reason in `why`.
  ReadResult Read(size_t sizeMax, std::string& text, std::string& why) const;

 private:
  friend class NewFile;
  FileLock(intptr_t handle, std::string path, std::string readOnly)
      : handle_(handle), path_(std::move(path)), readOnly_(std::move(readOnly)) {}
  intptr_t handle_;
  std::string path_;
  std::string readOnly_;
};

// A file being written, not yet in its place: created empty under a name no
// file has (exclusively, never through a link), written, flushed to the disk,
// moved into place. Destroyed before that, it is closed as a crash would
// leave it: neither flushed nor removed.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  enum class Created { kCreated, kExists, kFailed };
  // Creates `path`, kExists when something of that name is there already.
  // With `like`, the new file takes the held file's mode and owner (the owner
  // where the process may set it); without, the mode a new file gets.
  Created Create(const std::string& path, const FileLock* like, std::string& why);
  // All `size` bytes, or false.
  bool Write(const char* data, size_t size, std::string& why);
  // Until the bytes are on the disk.
  bool Flush(std::string& why);

  enum class Moved { kMoved, kTaken, kFailed };
  // Puts the file in the place of `target` in one step, so that whoever opens
  // `target` finds the old file or the new one, never a part of either: over
  // the file there with `replace`, else only where there is none (kTaken when
  // there is one). Once moved, `lock` holds the new file and the old one's
  // lock is given up; after kTaken or kFailed the file is still here to be
  // removed.
  Moved MoveIntoPlace(const std::string& target, bool replace, std::unique_ptr<FileLock>& lock, std::string& why);

 private:
  intptr_t handle_ = -1;
  std::string path_;
};

// Makes a replacement in `folder` survive a power loss, where the system
// needs a step of its own for that (best effort).
void FlushFolder(const std::string& folder);
void RemoveFile(const std::string& path);
// Whether `path` names a regular file (never opened, so a FIFO waits for nothing).
bool IsRegularFile(const std::string& path);
// The names in `folder`, empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);
// Removes `path` if it is a regular file (not a link) that no one holds:
// what an interrupted save left behind.
void RemoveIfAbandoned(const std::string& path);

// Calls `flush` when a signal that the process may catch is about to end it,
// then lets it end as the signal would: SIGHUP, SIGINT, SIGQUIT and SIGTERM
// where the host left them at their default (POSIX; `flush` runs on a
// thread of its own, not in the handler), a console's Ctrl-C, Ctrl-Break or
// close (Windows). Once a process; best effort.
void OnCatchableEnd(void (*flush)());

// Code page 932, as the system's converter has it: the character of a
// double-byte code, and the double-byte code (lead byte high) of a character;
// nullopt where it has none. Both platforms' converters agree on every code
// (tests/sim/device_text_test.cpp holds the digest of the whole table).
std::optional<char32_t> DecodeCodePage932(uint8_t lead, uint8_t trail);
std::optional<uint16_t> EncodeCodePage932(char32_t c);

}  // namespace dervo::sim::platform
