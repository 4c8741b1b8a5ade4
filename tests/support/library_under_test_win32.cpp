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

CheckFileCrcFunction Export(HMODULE library, const char* name_or_ordinal, const std::string& what) {
  auto* function = reinterpret_cast<CheckFileCrcFunction>(
      reinterpret_cast<void*>(::GetProcAddress(library, name_or_ordinal)));
  if (function == nullptr) {
    std::fprintf(stderr, "no CheckFileCRC_VC %s (error %lu)\n", what.c_str(), ::GetLastError());
    std::abort();
  }
  return function;
}

std::vector<LoadedEntry> LoadAll() {
  const HMODULE shipped = Load("filecrc.dll");
  std::vector<LoadedEntry> entries{
      {"GetProcAddressByName", Export(shipped, "CheckFileCRC_VC", "by name in filecrc.dll")},
      {"GetProcAddressByOrdinal1",
       Export(shipped, MAKEINTRESOURCEA(1), "at ordinal 1 in filecrc.dll")}};
#if defined(FILECRC_PINNED_KERNEL_LIBRARIES)
  for (const std::string& kernel : RunnablePinnedKernels()) {
    const std::string name = "filecrc_kernel_" + kernel + ".dll";
    entries.push_back({"kernel_" + kernel, Export(Load(name), "CheckFileCRC_VC", "by name in " + name)});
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
