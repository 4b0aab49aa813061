// SPDX-License-Identifier: MIT
#include "simulator/saving.h"

#include <cstring>
#include <random>

namespace dervo::sim {
namespace {

// Puts `text` into a randomly named neighbour of the target and moves it into place only after the
// whole text is written and flushed, so a failure before the move leaves the target as it was.
// SaveWhole asks its hook before each stage and reports the first failure through `why`.
// RemoveLeftovers relies on the same name pattern that TemporaryName builds, so mark, tail length
// and letters must stay in step between the two.
constexpr const char* kTemporaryMark = ".saving-";
constexpr size_t kTemporaryTail = 6;
constexpr char kTemporaryLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// FILE.saving-XXXXXX: a name beside the file that no one can guess.
std::string TemporaryName(const std::string& file) {
  // One generator per thread, so concurrent saves need no lock here.
  thread_local std::mt19937_64 random(std::random_device{}());
  std::string name = file + kTemporaryMark;
  // The -1 keeps the string's terminating zero out of the draw.
  for (size_t i = 0; i < kTemporaryTail; ++i) name += kTemporaryLetters[random() % (sizeof kTemporaryLetters - 1)];
  return name;
}

bool IsTemporaryOf(const std::string& file, const std::string& name) {
  const std::string prefix = file + kTemporaryMark;
  // The exact length comes first: for "disc" the prefix has 12 characters, so only names of 18 go
  // on.
  if (name.size() != prefix.size() + kTemporaryTail || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (std::strchr(kTemporaryLetters, name[i]) == nullptr) return false;
  }
  return true;
}

}  // namespace

void RemoveLeftovers(const platform::ResolvedPath& file) {
  for (const std::string& name : platform::FolderNames(file.folder)) {
    // The check proved that the name starts with file.name, so substr yields just the ".saving-"
    // ending to put after the full path.
    if (IsTemporaryOf(file.name, name)) platform::RemoveIfAbandoned(file.full + name.substr(file.name.size()));
  }
}

Saved SaveWhole(const platform::ResolvedPath& target, std::string_view text, bool replace,
                std::unique_ptr<platform::FileLock>& lock, std::string& why, const SaveHook& hook) {
  const auto step = [&](SaveStep s) { return !hook || hook(s); };
  std::string reason;
  if (!step(SaveStep::kCreate)) return Saved::kFailed;
  platform::NewFile file;
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = TemporaryName(target.full);
    const auto created = file.Create(temporary, replace ? lock.get() : nullptr, reason);
    if (created == platform::NewFile::Created::kCreated) break;
    // Only a name collision earns another try, up to 101 names in all; other errors end the save
    // at once.
    if (created == platform::NewFile::Created::kExists && attempt < 100) continue;
    why = "cannot create " + temporary + ": " +
          (created == platform::NewFile::Created::kExists ? std::string("every name tried is taken") : reason);
    return Saved::kFailed;
  }
  // A failed step takes its temporary file away; a hook that stops the save
  // leaves it as a crash would, half written beside the old file.
  const auto fail = [&](const std::string& what) {
    why = what + " " + temporary + ": " + reason;
    platform::RemoveFile(temporary);
    return Saved::kFailed;
  };
  // Two writes let a hook stop with a half-written file; 5 bytes go as 2, then 3.
  const size_t half = text.size() / 2;
  if (!file.Write(text.data(), half, reason)) return fail("cannot write");
  if (!step(SaveStep::kWrite)) return Saved::kFailed;
  if (!step(SaveStep::kFinishWrite)) return Saved::kFailed;
  if (!file.Write(text.data() + half, text.size() - half, reason)) return fail("cannot write");
  if (!step(SaveStep::kSync)) return Saved::kFailed;
  // Flushed before the move, or a power loss could leave the target's name on incomplete data.
  if (!file.Flush(reason)) return fail("cannot flush");
  if (!step(SaveStep::kRename)) return Saved::kFailed;
  switch (file.MoveIntoPlace(target.full, replace, lock, reason)) {
    case platform::NewFile::Moved::kMoved:
      break;
    // `why` stays unset here: the result itself tells the caller.
    case platform::NewFile::Moved::kTaken:
      platform::RemoveFile(temporary);
      return Saved::kTaken;
    case platform::NewFile::Moved::kFailed:
      why = (replace ? "cannot replace " : "cannot create ") + target.full + ": " + reason;
      platform::RemoveFile(temporary);
      return Saved::kFailed;
  }
  // A hook that stops here skips only the folder flush; the result is still kSaved.
  if (step(SaveStep::kSyncDirectory)) platform::FlushFolder(target.folder);  // the new file is in place already
  return Saved::kSaved;
}

}  // namespace dervo::sim
