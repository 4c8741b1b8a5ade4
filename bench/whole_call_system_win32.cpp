// SPDX-License-Identifier: MIT
#include <windows.h>
#include <psapi.h>

#include "whole_call_system.h"

namespace filecrc::bench {
namespace {

// Opens, reads, allocates and measures through Win32 calls. A File pointer is the HANDLE itself
// under another type, and OpenForReading turns INVALID_HANDLE_VALUE into nullptr so that callers
// have one failure value to test. Paths arrive in UTF-8 and pass through Wide before they reach a
// wide-character call. Fresh chunks and pages share the same allocation and release.
HANDLE Handle(File* file) { return reinterpret_cast<HANDLE>(file); }

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. The explicit byte count leaves the terminator out of the length,
  // and wstring supplies its own. Invalid UTF-8 gives 0 here and so an empty string.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
  return wide;
}

}  // namespace

PathString ToPathString(const std::string& utf8) { return Wide(utf8); }

CheckFileCrcFunction LoadExport(const std::string& path, std::string* error) {
  const HMODULE library = ::LoadLibraryW(Wide(path).c_str());
  if (library == nullptr) {
    *error = "LoadLibraryW failed with error " + std::to_string(::GetLastError());
    return nullptr;
  }
  auto* function = reinterpret_cast<CheckFileCrcFunction>(
      reinterpret_cast<void*>(::GetProcAddress(library, "CheckFileCRC_VC")));
  if (function == nullptr) *error = "no CheckFileCRC_VC in " + path;
  return function;
}

File* OpenForReading(const std::string& path) {
  // Sharing is for reading only, so the open fails while another handle has the file open for
  // writing.
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<File*>(file);
}

std::int64_t SizeOf(File* file) {
  LARGE_INTEGER size;
  return ::GetFileSizeEx(Handle(file), &size) ? size.QuadPart : -1;
}

std::size_t ReadOnce(File* file, std::uint8_t* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count. Without the cap a size of exactly 4 GiB would be cut to 0 and
  // look like the end of the file; a larger request simply gets a shorter read.
  const DWORD asked = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  return ::ReadFile(Handle(file), buffer, asked, &got, nullptr) ? got : 0;
}

void Close(File* file) { ::CloseHandle(Handle(file)); }

bool PathExists(const std::string& path) {
  WIN32_FIND_DATAW found;
  // Finds the directory entry by name, without opening the file itself.
  const HANDLE search = ::FindFirstFileW(Wide(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

std::uint8_t* AllocatePages(std::size_t size) {
  return static_cast<std::uint8_t*>(
      ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

// MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned, and frees the whole
// reservation.
void FreePages(std::uint8_t* pages, std::size_t) { ::VirtualFree(pages, 0, MEM_RELEASE); }

std::uint8_t* AllocateFreshChunk(std::size_t size) { return AllocatePages(size); }

void FreeFreshChunk(std::uint8_t* chunk, std::size_t size) { FreePages(chunk, size); }

Memory ProcessMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return {-1, -1};
  constexpr double kMib = 1024.0 * 1024.0;
  return {static_cast<double>(counters.WorkingSetSize) / kMib,
          static_cast<double>(counters.PeakWorkingSetSize) / kMib};
}

bool ResetPeak() { return false; }

}  // namespace filecrc::bench
