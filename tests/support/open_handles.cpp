#include "open_handles.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#else
#include <dirent.h>
#endif

namespace filecrc::testing {

#if defined(_WIN32)

namespace {

// The process's entries in the system handle table (information class 16), for when
// GetProcessHandleCount answers 0, as it does under Wine. Process ids are truncated to 16 bits
// in this table.
std::int64_t CountInSystemHandleTable() {
  struct Entry {
    USHORT process;
    USHORT creator_back_trace;
    UCHAR object_type;
    UCHAR attributes;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
  };
  struct Table {
    ULONG count;
    Entry entries[1];
  };
  using QueryFunction = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<QueryFunction>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    const LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kLengthMismatch && buffer.size() < (std::size_t{1} << 28)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status != 0) return -1;
    break;
  }
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  const auto me = static_cast<USHORT>(GetCurrentProcessId());
  std::int64_t count = 0;
  for (ULONG i = 0; i < table->count; ++i) {
    if (table->entries[i].process == me) ++count;
  }
  return count;
}

}  // namespace

std::int64_t OpenHandleCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
  // A running process always holds handles; 0 means the call is not implemented here.
  return count > 0 ? static_cast<std::int64_t>(count) : CountInSystemHandleTable();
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
