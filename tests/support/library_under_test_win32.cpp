#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library_under_test.h"

namespace filecrc::testing {
namespace {

// The DLL built beside this program, by its full path, so that no other copy on the search path
// is loaded instead.
std::wstring LibraryBesideProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"filecrc.dll";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"filecrc.dll";
}

CheckFileCrcFunction Export(HMODULE library, const char* name_or_ordinal, const char* how) {
  auto* function = reinterpret_cast<CheckFileCrcFunction>(
      reinterpret_cast<void*>(::GetProcAddress(library, name_or_ordinal)));
  if (function == nullptr) {
    std::fprintf(stderr, "filecrc.dll has no CheckFileCRC_VC %s (error %lu)\n", how,
                 ::GetLastError());
    std::abort();
  }
  return function;
}

}  // namespace

std::vector<LoadedEntry> LoadedEntries() {
  // Loaded once and kept for the life of the test program, as a host would.
  static const HMODULE library = ::LoadLibraryW(LibraryBesideProgram().c_str());
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load filecrc.dll (error %lu)\n", ::GetLastError());
    std::abort();
  }
  return {{"GetProcAddressByName", Export(library, "CheckFileCRC_VC", "by name")},
          {"GetProcAddressByOrdinal1", Export(library, MAKEINTRESOURCEA(1), "at ordinal 1")}};
}

}  // namespace filecrc::testing
