/* SPDX-License-Identifier: MIT */
// The result conventions of the exports, as the fuzz driver and the fault
// sweep check them: what counts as success, and what a failure returns.
#pragma once

#include <cstdint>

#include "DervoAPI.h"

namespace dervo::test {

enum class Convention {
  kFlag,            // 1 success, 0 failure
  kCount,           // the count, -1 failure
  kStatusCode,      // 0 success, DERVO_E_FAIL failure
  kZeroOrMinusOne,  // 0 success, -1 failure
  kPlayNth,         // 0 playing, -2 the search failed, -1 the play failed
  kAlwaysOne,       // 1 whatever happened
  kPassThrough,     // the transport's own result: nonzero success, 0 failure
};

inline bool Succeeded(Convention c, int64_t r) {
  switch (c) {
    case Convention::kFlag:
    case Convention::kAlwaysOne:
      return r == 1;
    case Convention::kCount:
      return r >= 0;
    case Convention::kStatusCode:
    case Convention::kZeroOrMinusOne:
    case Convention::kPlayNth:
      return r == 0;
    case Convention::kPassThrough:
      return r != 0;
  }
  return false;
}

// Whether `r` is one of the results the convention allows.
inline bool WithinConvention(Convention c, int64_t r) {
  switch (c) {
    case Convention::kFlag:
      return r == 0 || r == 1;
    case Convention::kAlwaysOne:
      return r == 1;
    case Convention::kCount:
      return r >= -1;
    case Convention::kStatusCode:
      return r == DERVO_S_OK || r == DERVO_E_FAIL;
    case Convention::kZeroOrMinusOne:
      return r == 0 || r == -1;
    case Convention::kPlayNth:
      return r == 0 || r == -1 || r == -2;
    case Convention::kPassThrough:
      return true;
  }
  return false;
}

}  // namespace dervo::test
