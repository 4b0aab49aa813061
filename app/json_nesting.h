/* SPDX-License-Identifier: MIT */
// How deep a JSON text nests, read before it is parsed, so that a text
// deeper than its reader takes is refused with a message of the reader's own.
// The parser (nlohmann-json) neither parses nor frees a document by
// recursion, so no depth reaches the host's stack: a limit is a rule of what
// a reader takes, not a guard of the process.
#pragma once

#include <cstddef>
#include <string_view>

namespace dervo::app {

// The deepest level of arrays and objects outside strings; a close with
// nothing open is passed over. The text need not be JSON.
size_t JsonNesting(std::string_view text);

}  // namespace dervo::app
