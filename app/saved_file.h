// Files the tool writes beside the user's: saved whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace dervo::app {

// Writes `bytes` to a new file beside `path` (created exclusively), flushes
// it to the disk and renames it over `path`, keeping an existing file's mode;
// a link at `path` is followed once and its target replaced. Throws a Failure
// naming the path and the reason, with `path` as it was.
void SaveFileWhole(const std::string& path, std::string_view bytes);

}  // namespace dervo::app
