// The few services of the operating system the simulator rests on: a lock on
// a file, the steps of an atomic save, reading a file whole, and the system's
// converter for code page 932. posix.cpp and win32.cpp are the two
// implementations, with the same behaviour; nothing else in simulator/ touches
// the operating system.
//
// Paths are the host's own: bytes as POSIX calls take them, text in the ANSI
// code page on Windows (as the C runtime's fopen takes it). A `why` receives
// the system's reason for a failure, for a person to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace dervo::sim::platform {

// An exclusive lock on a file: refused to every other holder, another open in
// this process as much as another process, while the object lives. The
// system releases it when the process ends, however it ends.
class FileLock {
 public:
  enum class Result { kLocked, kInUse, kCannotCreate, kCannotLock };
  // Creates `path` when it is missing and locks it: kLocked with `lock` set,
  // kInUse when someone else holds it, else the failed step with the reason
  // in `why`.
  static Result Acquire(const std::string& path, std::unique_ptr<FileLock>& lock, std::string& why);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
};

// A file being written, not yet in its place: created empty (replacing a file
// of that name), written, flushed to the disk, closed. Destroyed while open,
// it is closed as a crash would leave it: neither flushed nor removed.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool Create(const std::string& path, std::string& why);
  // All `size` bytes, or false.
  bool Write(const char* data, size_t size, std::string& why);
  // Until the bytes are on the disk.
  bool Flush(std::string& why);
  bool Close(std::string& why);

 private:
  intptr_t handle_ = -1;
};

// Puts the file `from` in the place of `to` in one step: whoever opens `to`
// finds the old file or the new one, never a part of either.
bool MoveIntoPlace(const std::string& from, const std::string& to, std::string& why);
// Makes a replacement in the folder that holds `path` survive a power loss,
// where the system needs a step of its own for that (best effort).
void FlushFolderOf(const std::string& path);
void RemoveFile(const std::string& path);

enum class ReadResult { kRead, kMissing, kTooLarge, kFailed };
// The whole file into `text`: kMissing when there is none, kTooLarge past
// `sizeMax` bytes, kFailed with the reason in `why`.
ReadResult ReadWholeFile(const std::string& path, size_t sizeMax, std::string& text, std::string& why);

// Code page 932, as the system's converter has it: the character of a
// double-byte code, and the double-byte code (lead byte high) of a character;
// nullopt where it has none. Both platforms' converters agree on every code
// (tests/sim/device_text_test.cpp holds the digest of the whole table).
std::optional<char32_t> DecodeCodePage932(uint8_t lead, uint8_t trail);
std::optional<uint16_t> EncodeCodePage932(char32_t c);

}  // namespace dervo::sim::platform
