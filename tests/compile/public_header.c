/* SPDX-License-Identifier: MIT */
/* One public header, first and alone, in the C or C++ mode the test names
 * (this file is built as C or as C++): it compiles without a warning under
 * -Wall -Wextra -pedantic. With DERVO_FALSE_LAYOUT, a layout check that does
 * not hold, which stops the build in that mode too: the fallback of
 * DERVO_STATIC_ASSERT must refuse, not vanish. */
#include DERVO_HEADER

#ifdef DERVO_FALSE_LAYOUT
DERVO_STATIC_ASSERT(sizeof(DeviceInfo) == 41, dervo_false_layout_is_refused);
#endif

/* A header of macros alone would leave the file empty, which ISO C refuses. */
int dervo_public_header_compiles(void);
