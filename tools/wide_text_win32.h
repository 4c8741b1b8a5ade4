// SPDX-License-Identifier: MIT
// Windows's UTF-16 names as the command's UTF-8 text (io_win32.cpp).
#pragma once

namespace filecrc::command {

// The name as UTF-8 in memory from malloc; *exact false when a unit that is half of no
// surrogate pair had to become U+FFFD. Null when out of memory.
char* ArgumentText(const wchar_t* name, bool* exact);

}  // namespace filecrc::command
