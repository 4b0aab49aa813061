// SPDX-License-Identifier: MIT
#include "app/saved_file.h"

#include <memory>

#include "app/failure.h"
// The one save of a file whole lives beside the disc files it was made for:
// the simulator links nothing of app/ (it is the library's independent
// check), so the tool takes the save from there, not the other way round.
#include "simulator/platform/platform.h"
#include "simulator/saving.h"

namespace dervo::app {
namespace {

namespace platform = sim::platform;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw Failure("cannot write \"" + path + "\": " + why);
}

}  // namespace

void SaveFileWhole(const std::string& path, std::string_view bytes) {
  platform::ResolvedPath resolved;
  std::string why;
  if (!platform::ResolvePath(path, resolved, why)) Fail(path, why);
  // Another program that creates the file at the same moment may win the
  // race; the file it made is then checked like any other.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::unique_ptr<platform::FileLock> lock;
    bool replace = true;
    switch (platform::FileLock::Acquire(resolved, lock, why)) {
      case platform::FileLock::Result::kLocked:
        // As a disc file: one this user may not write is never replaced.
        if (!lock->Writable()) Fail(path, lock->ReadOnlyReason());
        break;
      case platform::FileLock::Result::kMissing:
        replace = false;
        break;
      case platform::FileLock::Result::kInUse:
        Fail(path, "another program holds it locked (a simulated recorder with it as its disc file?)");
      case platform::FileLock::Result::kRefused:
      case platform::FileLock::Result::kFailed:
        Fail(path, why);
    }
    sim::RemoveLeftovers(resolved);
    switch (sim::SaveWhole(resolved, bytes, replace, lock, why)) {
      case sim::Saved::kSaved:
        return;
      case sim::Saved::kTaken:
        continue;
      case sim::Saved::kFailed:
        Fail(path, why);
    }
  }
  Fail(path, "other programs create it at the same time");
}

}  // namespace dervo::app
