// SPDX-License-Identifier: MIT
// What each system query that the DLL's identity check could use costs, on one file:
//
//   identity_queries PATH [N]
//     N (default 200) runs of each query on PATH, after one untimed run; prints, one JSON
//     object a line, each query's mean time per run and whether it succeeded. The queries are
//     asked of a handle opened with no access rights, as the check opens the path.
//
// Under Wine every query of a volume's serial number is a round trip to its mount manager, and
// the file index alone is not: this is how the check before each chunk was chosen.
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using QueryInformationFile =
    NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
using QueryVolumeInformationFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
constexpr int kFileFsVolumeInformation = 1;

template <typename Function>
Function FromNtdll(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
}

void Time(const char* name, int runs, const std::function<bool()>& query) {
  const bool ok = query();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) query();
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"query\": \"%s\", \"us\": %.2f, \"ok\": %s}\n", name, us / runs,
              ok ? "true" : "false");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [N]\n", argv[0]);
    return 2;
  }
  wchar_t path[MAX_PATH];
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argv[1], -1, path, MAX_PATH) == 0) {
    std::fprintf(stderr, "the path is not UTF-8 or too long\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 200;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  auto open = [&] {
    return ::CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  };
  const HANDLE file = open();
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s: error %lu\n", argv[1], ::GetLastError());
    return 1;
  }
  const auto query_file = FromNtdll<QueryInformationFile>("NtQueryInformationFile");
  const auto query_volume = FromNtdll<QueryVolumeInformationFile>("NtQueryVolumeInformationFile");

  Time("GetFileInformationByHandle", runs, [&] {
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(file, &info) != FALSE;
  });
  Time("GetFileInformationByHandleEx FileIdInfo", runs, [&] {
    FILE_ID_INFO info;
    return ::GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info) != FALSE;
  });
  Time("GetVolumeInformationByHandleW serial", runs, [&] {
    DWORD serial;
    return ::GetVolumeInformationByHandleW(file, nullptr, 0, &serial, nullptr, nullptr, nullptr,
                                           0) != FALSE;
  });
  Time("NtQueryVolumeInformationFile FileFsVolumeInformation", runs, [&] {
    IO_STATUS_BLOCK status;
    unsigned char info[128];
    return query_volume(file, &status, info, sizeof info, kFileFsVolumeInformation) >= 0;
  });
  Time("NtQueryInformationFile FileInternalInformation", runs, [&] {
    IO_STATUS_BLOCK status;
    FILE_INTERNAL_INFORMATION info;
    return query_file(file, &status, &info, sizeof info, FileInternalInformation) >= 0;
  });
  Time("GetFileInformationByHandleEx FileAttributeTagInfo", runs, [&] {
    FILE_ATTRIBUTE_TAG_INFO info;
    return ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) !=
           FALSE;
  });
  Time("GetModuleHandleW + GetProcAddress", runs, [&] {
    return FromNtdll<QueryInformationFile>("NtQueryInformationFile") != nullptr;
  });
  Time("SetFilePointerEx FILE_CURRENT", runs, [&] {
    LARGE_INTEGER position;
    return ::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) != FALSE;
  });
  Time("CreateFileW no access + CloseHandle", runs, [&] {
    const HANDLE again = open();
    if (again == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(again);
    return true;
  });
  Time("FindFirstFileW + FindClose", runs, [&] {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
  });
  ::CloseHandle(file);
  return 0;
}
