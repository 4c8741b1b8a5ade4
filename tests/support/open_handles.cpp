#include "open_handles.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace filecrc::testing {

#if defined(_WIN32)

std::int64_t OpenHandleCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
  return static_cast<std::int64_t>(count);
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
