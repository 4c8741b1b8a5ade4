// The shipped library, loaded the way a host loads it, and its export as a host calls it.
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

// Every way a host can reach CheckFileCRC_VC in the built library (on POSIX: dlopen and dlsym
// by name; on Windows: LoadLibraryW, then GetProcAddress by name and by ordinal 1). Fails the
// test program when the library or its export cannot be found.
std::vector<LoadedEntry> LoadedEntries();

}  // namespace filecrc::testing
