// SPDX-License-Identifier: MIT
// The wildcards * and ? in --crc's files and --check's lists. A Unix shell expands them before
// the command starts, so on POSIX every argument stands as written. Windows shells pass them on,
// and Windows programs expand them themselves: there each argument whose last component holds *
// or ? becomes the names that FindFirstFileW matches in its directory (no deeper), sorted as
// case-insensitive text, each after the argument's directory part as it was written; "." and
// ".." are left out. A pattern that matches nothing stays as written, marked unmatched.
// Definitions: patterns_posix.cpp, patterns_win32.cpp.
#pragma once

#include "io.h"

namespace filecrc::command {

// The arguments with their patterns expanded, in memory that FreeExpanded gives back. False
// when memory runs out.
bool ExpandPatterns(const Argument* arguments, int count, const Argument** expanded,
                    int* expanded_count);
void FreeExpanded(const Argument* expanded, int count);

}  // namespace filecrc::command
