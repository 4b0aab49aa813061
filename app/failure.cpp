#include "app/failure.h"

#include <cstdio>

#include "DervoAPI.h"

namespace dervo::app {

std::string DescribeLastError(uint32_t code) {
  switch (code) {
    case DERVO_ERROR_REJECTED:
      return "the recorder rejected it";
    case DERVO_ERROR_NOT_IMPLEMENTED:
      return "the recorder does not implement it";
    case DERVO_ERROR_NULL_ARGUMENT:
      return "the library was called without a required argument";
    case DERVO_ERROR_USB_TRANSFER:
      return "the USB transfer failed";
    case DERVO_ERROR_CLOSE_FAILED:
      return "the transport could not close the recorder";
    case DERVO_ERROR_NONE:
      // The library sets no code of its own for an answer of the wrong shape
      // or a busy gate that never came free.
      return "the recorder gave no usable answer";
    default:
      return "the library failed with an unknown code";
  }
}

std::string FailureMessage(const std::string& what, uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return what + ": " + DescribeLastError(code) + " (error " + hex + ")";
}

}  // namespace dervo::app
