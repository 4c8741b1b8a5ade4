// SPDX-License-Identifier: MIT
// The library under test, loaded the way a host loads it, and its export as a host calls it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "filecrc.h"

namespace filecrc::testing {

using CheckFileCrcFunction = std::int32_t(FILECRC_CALL*)(const filecrc_path_char*,
                                                         const filecrc_path_char*);

struct LoadedEntry {
  std::string how;  // how the export was found, for test names
  CheckFileCrcFunction function;
};

// Test names and failure messages show how the export was found.
inline void PrintTo(const LoadedEntry& entry, std::ostream* out) { *out << entry.how; }

// The export of the library under test, found as a host finds it (on POSIX: dlopen and dlsym by
// name; on Windows: LoadLibraryW and GetProcAddress by name). The library is the shipped one,
// except in a masked run (FILECRC_TEST_DISABLE_CPU_FEATURES set), where it is the test copy
// whose detection takes those features away (libfilecrc_maskable.so, filecrc_maskable.dll,
// beside the shipped library). The entry's name is the same in either, so that a masked run
// runs the tests listed by an unmasked one. Fails the test program when the library or its
// export cannot be found.
std::vector<LoadedEntry> LoadedEntries();

// The name of the kernel the test copy's dispatcher chose (choosing it now if no call has yet).
std::string TestCopyChosenKernel();

}  // namespace filecrc::testing
