// The library's last-error codes, kept in one table from which the names and
// the tests are generated. Every code has bit 0x20000000 set.
#pragma once

#include <cstdint>

#define DERVO_ERROR_TABLE(X)                                                         \
  X(kErrorNone, 0x20000000u, "none", "success, or a failure with no code of its own") \
  X(kErrorRejected, 0x20000001u, "rejected", "the recorder rejected the command")     \
  X(kErrorNotImplemented, 0x20000002u, "not-implemented",                            \
    "the recorder does not implement the command")                                   \
  X(kErrorNullArgument, 0x20000003u, "null-argument", "a required argument was null") \
  X(kErrorUsbTransfer, 0x20000004u, "usb-transfer", "a USB control transfer failed")  \
  X(kErrorCloseFailed, 0x200000FFu, "close-failed", "the transport failed to close the device")

namespace dervo {

#define DERVO_DECLARE_ERROR(name, value, shortName, message) inline constexpr uint32_t name = value;
DERVO_ERROR_TABLE(DERVO_DECLARE_ERROR)
#undef DERVO_DECLARE_ERROR

// Short name and sentence of a code; "unknown" and an empty sentence otherwise.
const char* ErrorName(uint32_t code);
const char* ErrorMessage(uint32_t code);

}  // namespace dervo
