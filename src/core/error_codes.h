/* SPDX-License-Identifier: MIT */
// The library's last-error codes, as kError... constants, with the names and
// messages of the table in DervoAPI.h, the one place they are written.
#pragma once

#include <cstdint>

#include "DervoAPI.h"

namespace dervo {

#define DERVO_DECLARE_ERROR(code, Name, name, message) inline constexpr uint32_t kError##Name = code;
DERVO_ERROR_TABLE(DERVO_DECLARE_ERROR)
#undef DERVO_DECLARE_ERROR

// Short name and message of a code; "unknown" and an empty message otherwise.
const char* ErrorName(uint32_t code);
const char* ErrorMessage(uint32_t code);

}  // namespace dervo
