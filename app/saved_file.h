/* SPDX-License-Identifier: MIT */
// Files the tool writes beside the user's: saved whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace dervo::app {

// Saves `bytes` as `path` as disc files are saved: to a new file beside it
// (PATH.saving-XXXXXX, created exclusively), flushed to the disk and renamed
// over it, an existing file's mode and owner kept; a link is followed to the
// file it names. A file this user may not write (read-only, or its folder
// not writable) is refused, as is anything that is not a regular file; what
// a save cut short (by a kill) left beside the file is taken away. Throws a
// Failure naming the path and the reason, with `path` as it was.
void SaveFileWhole(const std::string& path, std::string_view bytes);

}  // namespace dervo::app
