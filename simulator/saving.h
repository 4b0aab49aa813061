/* SPDX-License-Identifier: MIT */
// A file saved whole or not at all, as disc files are and as the tool saves
// the files it writes for the user: written to a new file beside it
// (FILE.saving-XXXXXX, created exclusively, with the old file's mode and
// owner), flushed to the disk and moved over it in one step. A save cut short
// by a crash leaves its new file behind; the next one to save the file takes
// it away.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "simulator/platform/platform.h"

namespace dervo::sim {

// The steps of a save, in order; a hook may stop a save before any of them,
// as a crash would, to show that the old file survives.
enum class SaveStep { kCreate, kWrite, kFinishWrite, kSync, kRename, kSyncDirectory };
using SaveHook = std::function<bool(SaveStep)>;

enum class Saved { kSaved, kTaken, kFailed };
// Saves `text` as `file`: over the file `lock` holds with `replace`, else
// only where there is none (kTaken when one appeared meanwhile). Once saved,
// `lock` holds the new file. kFailed with the reason in `why`, the old file
// untouched and the new one taken away (a hook that stops the save leaves it,
// as a crash would).
Saved SaveWhole(const platform::ResolvedPath& file, std::string_view text, bool replace,
                std::unique_ptr<platform::FileLock>& lock, std::string& why, const SaveHook& hook = {});

// Takes away what saves of `file` that were cut short left beside it.
void RemoveLeftovers(const platform::ResolvedPath& file);

}  // namespace dervo::sim
