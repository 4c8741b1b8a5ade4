// SPDX-License-Identifier: MIT
/* The one C library header filecrc.h includes, for a host built with no Windows SDK at hand:
 * wchar_t comes from the compiler's own stddef.h. */
#include <stddef.h>
