/* SPDX-License-Identifier: MIT */
// Disc files: one simulated recorder's whole state (disc_format.h gives its
// JSON), saved after every change, whole or not at all, and locked while a
// recorder has it open.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "simulator/disc_format.h"
#include "simulator/platform/platform.h"
#include "simulator/saving.h"
#include "simulator/state.h"

namespace dervo::sim {

class DiscFile {
 public:
  // Resolves `path` once (later saves go to the same file whatever the
  // working folder becomes, and a link is followed to the file it names),
  // locks the file itself, removes what an interrupted save left beside it,
  // creates it with the demo disc when it is missing, and loads it. nullptr
  // with the reason in `why`: locked by another recorder, not a regular file
  // (a FIFO, a device or a folder, none of which is opened for reading),
  // unreadable, not JSON, another version, inconsistent. A file that is
  // refused is never written. `inUse`, when given, is set when another
  // recorder holds the lock.
  //
  // A file this process may not write (or its folder) is opened for reading
  // only: its disc is write-protected, so every edit is refused, and the
  // file is never saved.
  static std::unique_ptr<DiscFile> Open(const std::string& path, std::string& why, bool* inUse = nullptr);
  ~DiscFile();
  DiscFile(const DiscFile&) = delete;
  DiscFile& operator=(const DiscFile&) = delete;

  // The name it was opened by.
  const std::string& Path() const { return path_; }
  bool ReadOnly() const { return readOnly_; }
  const RecorderState& Loaded() const { return loaded_; }
  // Writes the state to a new file beside the disc file (FILE.saving-XXXXXX,
  // created exclusively, with the disc file's mode and owner), flushes it to
  // the disk and renames it over the disc file; false with the reason in
  // LastError(), the disc file untouched. A read-only file keeps the state
  // in memory alone.
  bool Save(const RecorderState& state);
  const std::string& LastError() const { return lastError_; }
  // The size of the text last read or saved.
  size_t SavedSize() const { return savedSize_; }
  void SetSaveHook(SaveHook hook) { hook_ = std::move(hook); }

 private:
  enum class Written { kWritten, kTaken, kFailed };
  DiscFile(std::string path, platform::ResolvedPath resolved)
      : path_(std::move(path)), resolved_(std::move(resolved)) {}
  // Over the disc file with `replace`, else only where there is none yet.
  Written Write(std::string_view text, bool replace);
  void RemoveLeftovers() const;

  std::string path_;
  platform::ResolvedPath resolved_;
  std::unique_ptr<platform::FileLock> lock_;
  bool readOnly_ = false;
  RecorderState loaded_;
  SaveHook hook_;
  std::string lastError_;
  size_t savedSize_ = 0;
};

}  // namespace dervo::sim
