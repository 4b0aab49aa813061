// SPDX-License-Identifier: MIT
// DervoGetLastError and DervoIsRetriable, and the names of the codes.
#include "DervoAPI.h"
#include "core/error_codes.h"
#include "core/frame.h"

namespace dervo {

const char* ErrorName(uint32_t code) {
  switch (code) { DERVO_ERROR_TABLE(DERVO_ERROR_CASE_NAME) }
  return "unknown";
}

const char* ErrorMessage(uint32_t code) {
  switch (code) { DERVO_ERROR_TABLE(DERVO_ERROR_CASE_MESSAGE) }
  return "";
}

}  // namespace dervo

using namespace dervo;

extern "C" DERVO_API uint32_t DERVO_CALL DervoGetLastError(void) {
  // Read first, then reset, then pass through ApiLock like every export. What
  // is read is the thread's slot itself, as GetLastError() reads it: a host
  // that set it, or a Win32 call that failed since the export, is seen.
  const uint32_t value = platform::ReadLastErrorSlot();
  SetLastError(kErrorNone);
  try {
    ApiLockHold hold;
  } catch (...) {
  }
  platform::PublishLastError();
  return value;
}

extern "C" DERVO_API uint32_t DERVO_CALL DervoIsRetriable(uint32_t code) {
  if ((code & 0x20000000u) == 0) return 0;
  // With bit 29 cleared the rest is read as signed: bit 31 makes it negative.
  const auto rest = static_cast<int32_t>(code & ~0x20000000u);
  return (rest < 2 || rest > 4) ? 1 : 0;
}
