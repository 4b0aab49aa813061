/* SPDX-License-Identifier: MIT */
// Whether bytes are defined as memcheck tracks them: under valgrind a byte no
// one wrote (uninitialised stack or heap, or a copy of such a byte) is
// undefined, and the check reports where it came from. Outside valgrind, or in
// a build without its header, every byte counts as defined.
#pragma once

#include <cstddef>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define DERVO_FUZZ_MEMCHECK 1
#endif
#endif

namespace dervo::fuzz {

inline bool Defined(const void* at, size_t size) {
#ifdef DERVO_FUZZ_MEMCHECK
  return size == 0 || VALGRIND_CHECK_MEM_IS_DEFINED(at, size) == 0;
#else
  (void)at;
  (void)size;
  return true;
#endif
}

}  // namespace dervo::fuzz
