#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "library_under_test.h"

namespace filecrc::testing {

std::vector<LoadedEntry> LoadedEntries() {
  // Loaded once and kept for the life of the test program, as a host would.
  static void* const library = dlopen(FILECRC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", FILECRC_LIBRARY_PATH, dlerror());
    std::abort();
  }
  auto* function = reinterpret_cast<CheckFileCrcFunction>(dlsym(library, "CheckFileCRC_VC"));
  if (function == nullptr) {
    std::fprintf(stderr, "no CheckFileCRC_VC in %s\n", FILECRC_LIBRARY_PATH);
    std::abort();
  }
  return {{"dlsym", function}};
}

}  // namespace filecrc::testing
