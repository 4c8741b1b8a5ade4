// SPDX-License-Identifier: MIT
// The shell has expanded every pattern: the arguments are the command line's own.
#include "patterns.h"

namespace filecrc::command {

bool ExpandPatterns(const Argument* arguments, int count, const Argument** expanded,
                    int* expanded_count) {
  *expanded = arguments;
  *expanded_count = count;
  return true;
}

void FreeExpanded(const Argument*, int) {}

}  // namespace filecrc::command
