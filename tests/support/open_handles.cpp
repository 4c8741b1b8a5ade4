// SPDX-License-Identifier: MIT
#include "open_handles.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace filecrc::testing {

#if defined(_WIN32)

namespace {

// The handle values that name an open object in this process, for when GetProcessHandleCount
// answers 0, as it does under Wine. Handle values are multiples of 4; a process that holds
// fewer than 1,024 handles has them all below 4,096. (Wine's system-wide handle table would
// also answer, but walking it while other processes start and end can bring its server down.)
std::int64_t CountValidHandleValues() {
  std::int64_t count = 0;
  for (std::uintptr_t value = 4; value < 4096; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

}  // namespace

std::int64_t OpenHandleCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
  // A running process always holds handles; 0 means the call is not implemented here.
  return count > 0 ? static_cast<std::int64_t>(count) : CountValidHandleValues();
}

#else

std::int64_t OpenHandleCount() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  std::int64_t count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(listing);
  return count - 1;  // the listing's own descriptor
}

#endif

}  // namespace filecrc::testing
