// SPDX-License-Identifier: MIT
// The shipped library, loaded the way a host loads it, and its export as a host calls it; in
// the export's behaviour suite also the test-only libraries pinned to one CRC-32 kernel each.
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
//
// A test program built with FILECRC_PINNED_KERNEL_LIBRARIES (and library_under_test_kernels.cpp)
// also gets, named kernel_<name>, the export of each test-only library whose dispatcher is
// pinned to one kernel (libfilecrc_kernel_<name>.so, filecrc_kernel_<name>.dll, beside the
// shipped library). They are the shipped library's code with crc32.cpp built with
// FILECRC_PINNED_KERNEL. A kernel this CPU cannot run is left out, and a skipped test named
// PinnedKernel.<name> says so.
std::vector<LoadedEntry> LoadedEntries();

// For the loaders: the names of the kernels whose pinned library this CPU can run, best first.
std::vector<std::string> RunnablePinnedKernels();

}  // namespace filecrc::testing
