// SPDX-License-Identifier: MIT
#include "simulator/disc_file.h"

#include "simulator/demo_disc.h"
#include "simulator/platform/platform.h"
#include "simulator/saving.h"

namespace dervo::sim {
namespace {

constexpr size_t kFileSizeMax = 16u << 20;

}  // namespace

std::unique_ptr<DiscFile> DiscFile::Open(const std::string& path, std::string& why, bool* inUse) {
  if (path.empty()) {
    why = "disc file: no file name";
    return nullptr;
  }
  const std::string prefix = "disc file " + path + ": ";
  platform::ResolvedPath resolved;
  std::string reason;
  if (!platform::ResolvePath(path, resolved, reason)) {
    why = prefix + reason;
    return nullptr;
  }
  std::unique_ptr<DiscFile> file(new DiscFile(path, std::move(resolved)));
  // A recorder that creates the missing file at the same moment may win the
  // race; the file it made is then locked like any other.
  for (int attempt = 0;; ++attempt) {
    file->lock_.reset();
    const auto result = platform::FileLock::Acquire(file->resolved_, file->lock_, reason);
    if (result == platform::FileLock::Result::kLocked) break;
    if (result == platform::FileLock::Result::kInUse) {
      why = prefix + "in use by another simulated recorder (locked)";
      if (inUse != nullptr) *inUse = true;
      return nullptr;
    }
    if (result == platform::FileLock::Result::kRefused) {
      why = prefix + reason;
      return nullptr;
    }
    if (result == platform::FileLock::Result::kFailed) {
      why = prefix + "cannot be opened: " + reason;
      return nullptr;
    }
    file->loaded_ = DemoState();
    const Written written = file->Write(DiscToJson(file->loaded_), false);
    if (written == Written::kWritten) {
      file->RemoveLeftovers();
      return file;
    }
    if (written == Written::kFailed || attempt == 10) {
      why = prefix + "cannot be created: " +
            (written == Written::kFailed ? file->lastError_ : "other recorders create it at the same time");
      return nullptr;
    }
  }
  file->RemoveLeftovers();

  std::string text;
  switch (file->lock_->Read(kFileSizeMax, text, reason)) {
    case platform::FileLock::ReadResult::kRead:
      break;
    case platform::FileLock::ReadResult::kTooLarge:
      why = prefix + "too large to be a disc file";
      return nullptr;
    case platform::FileLock::ReadResult::kFailed:
      why = prefix + "cannot be read: " + reason;
      return nullptr;
  }
  file->savedSize_ = text.size();
  try {
    file->loaded_ = DiscFromJson(text, path);
  } catch (const DiscFileError& e) {
    why = e.what();
    return nullptr;
  }
  // A file this process may not write is only read: the recorder holds a
  // write-protected disc, and saves nothing.
  file->readOnly_ = !file->lock_->Writable();
  if (file->readOnly_) file->loaded_.disc.writeProtected = true;
  return file;
}

DiscFile::~DiscFile() = default;

bool DiscFile::Save(const RecorderState& state) {
  lastError_.clear();
  if (readOnly_) return true;  // what is no edit of the disc (the play position, the power) lasts until the close
  const std::string text = DiscToJson(state);
  if (Write(text, true) != Written::kWritten) return false;
  savedSize_ = text.size();
  return true;
}

// A crash during a save leaves its new file beside the disc file; the next
// recorder to hold the disc file takes it away.
void DiscFile::RemoveLeftovers() const { sim::RemoveLeftovers(resolved_); }

DiscFile::Written DiscFile::Write(std::string_view text, bool replace) {
  switch (SaveWhole(resolved_, text, replace, lock_, lastError_, hook_)) {
    case Saved::kSaved:
      return Written::kWritten;
    case Saved::kTaken:
      return Written::kTaken;
    case Saved::kFailed:
      break;
  }
  return Written::kFailed;
}

}  // namespace dervo::sim
