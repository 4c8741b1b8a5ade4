// SPDX-License-Identifier: MIT
// How many kernel objects the process holds open, for tests that show a call gives back
// everything it opened.
#pragma once

#include <cstdint>

namespace filecrc::testing {

// On Linux the process's open file descriptors (the entries of /proc/self/fd, less the one
// that lists them); on Windows the process's handle count (GetProcessHandleCount, or where that
// answers 0, as under Wine, the handle values that name an open object). -1 when the platform
// cannot tell.
std::int64_t OpenHandleCount();

}  // namespace filecrc::testing
