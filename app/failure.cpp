#include "app/failure.h"

#include <cstdio>

#include "DervoAPI.h"

namespace dervo::app {

std::string DescribeLastError(uint32_t code) {
  // The library sets no code of its own for an answer of the wrong shape or a
  // busy gate that never came free: after a failure, that is what none means.
  if (code == DERVO_ERROR_NONE) return "the recorder gave no usable answer";
  switch (code) { DERVO_ERROR_TABLE(DERVO_ERROR_CASE_MESSAGE) }
  return "the library failed with an unknown code";
}

std::string FailureMessage(const std::string& what, uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return what + ": " + DescribeLastError(code) + " (error " + hex + ")";
}

}  // namespace dervo::app
