// SPDX-License-Identifier: MIT
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "library_under_test.h"

namespace filecrc::testing {
namespace {

// Loaded for the life of the test program, as a host would.
CheckFileCrcFunction LoadExport(const std::string& path) {
  void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    std::abort();
  }
  auto* function = reinterpret_cast<CheckFileCrcFunction>(dlsym(library, "CheckFileCRC_VC"));
  if (function == nullptr) {
    std::fprintf(stderr, "no CheckFileCRC_VC in %s\n", path.c_str());
    std::abort();
  }
  return function;
}

std::vector<LoadedEntry> LoadAll() {
  const std::string shipped = FILECRC_LIBRARY_PATH;
  std::vector<LoadedEntry> entries{{"dlsym", LoadExport(shipped)}};
#if defined(FILECRC_PINNED_KERNEL_LIBRARIES)
  const std::string directory = shipped.substr(0, shipped.find_last_of('/') + 1);
  for (const std::string& kernel : RunnablePinnedKernels()) {
    entries.push_back(
        {"kernel_" + kernel, LoadExport(directory + "libfilecrc_kernel_" + kernel + ".so")});
  }
#endif
  return entries;
}

}  // namespace

std::vector<LoadedEntry> LoadedEntries() {
  static const std::vector<LoadedEntry> entries = LoadAll();
  return entries;
}

}  // namespace filecrc::testing
