// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library_under_test.h"

namespace filecrc::testing {
namespace {

// A DLL built beside this program, by its full path, so that no other copy on the search path
// is loaded instead.
std::wstring BesideProgram(const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return name;
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// Loaded for the life of the test program, as a host would.
HMODULE Load(const std::string& name) {
  const HMODULE library = ::LoadLibraryW(BesideProgram(std::wstring(name.begin(), name.end())).c_str());
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", name.c_str(), ::GetLastError());
    std::abort();
  }
  return library;
}

FARPROC Export(HMODULE library, const char* name, const std::string& what) {
  const FARPROC function = ::GetProcAddress(library, name);
  if (function == nullptr) {
    std::fprintf(stderr, "no %s in %s (error %lu)\n", name, what.c_str(), ::GetLastError());
    std::abort();
  }
  return function;
}

}  // namespace

std::vector<LoadedEntry> LoadedEntries() {
  static const std::vector<LoadedEntry> entries = [] {
    const std::string name = std::getenv("FILECRC_TEST_DISABLE_CPU_FEATURES") != nullptr
                                 ? "filecrc_maskable.dll"
                                 : "filecrc.dll";
    return std::vector<LoadedEntry>{
        {"GetProcAddress", reinterpret_cast<CheckFileCrcFunction>(reinterpret_cast<void*>(
                               Export(Load(name), "CheckFileCRC_VC", name)))}};
  }();
  return entries;
}

std::string TestCopyChosenKernel() {
  using ChosenKernel = const char* (*)();
  return reinterpret_cast<ChosenKernel>(reinterpret_cast<void*>(
      Export(Load("filecrc_maskable.dll"), "filecrc_test_chosen_kernel", "filecrc_maskable.dll")))();
}

}  // namespace filecrc::testing
