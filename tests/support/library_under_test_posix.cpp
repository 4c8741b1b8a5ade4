// SPDX-License-Identifier: MIT
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "library_under_test.h"

namespace filecrc::testing {
namespace {

// Loaded for the life of the test program, as a host would.
void* Symbol(const std::string& path, const char* name) {
  void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    std::abort();
  }
  void* const symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "no %s in %s\n", name, path.c_str());
    std::abort();
  }
  return symbol;
}

std::string MaskableLibrary() {
#if defined(FILECRC_MASKABLE_LIBRARY_PATH)
  return FILECRC_MASKABLE_LIBRARY_PATH;
#else
  std::fprintf(stderr, "this test program is not built to load the test copy of the library\n");
  std::abort();
#endif
}

}  // namespace

std::vector<LoadedEntry> LoadedEntries() {
  static const std::vector<LoadedEntry> entries{
      {"dlsym", reinterpret_cast<CheckFileCrcFunction>(
                    Symbol(std::getenv("FILECRC_TEST_DISABLE_CPU_FEATURES") != nullptr
                               ? MaskableLibrary()
                               : std::string(FILECRC_LIBRARY_PATH),
                           "CheckFileCRC_VC"))}};
  return entries;
}

std::string TestCopyChosenKernel() {
  using ChosenKernel = const char* (*)();
  return reinterpret_cast<ChosenKernel>(Symbol(MaskableLibrary(), "filecrc_test_chosen_kernel"))();
}

}  // namespace filecrc::testing
