// SPDX-License-Identifier: MIT
// Windows: the directory search for the existence test, the system's own file handles for
// reading, with the file's volume serial number and index as its identity, and the runtime heap
// for buffers. Paths go to the system exactly as the host gave them, so relative paths, drive
// paths, UNC paths and \\?\ long paths all work as they do for the system itself. Reading
// takes no stream from the C runtime, whose table the host shares: a host holding every stream
// it offers still gets answers.
#include <malloc.h>
#include <stdlib.h>
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include "link_target_win32.h"
#include "platform.h"

namespace filecrc {
namespace {

HANDLE Handle(const OpenFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// The page size of every Windows system on x86.
constexpr std::size_t kPageSize = 4096;

// ReadFile counts in 32 bits; a 64-bit caller's larger request is served in part.
constexpr DWORD kMostPerRequest = DWORD{1} << 30;

// A path the caller wrote as a device path: \\.\ or //./, with either separator.
bool WrittenAsDevicePath(const PathChar* path) {
  auto separator = [](PathChar unit) { return unit == L'\\' || unit == L'/'; };
  return separator(path[0]) && separator(path[1]) && path[2] == L'.' && separator(path[3]);
}

// Who wrote the path to be opened: the caller, or a symbolic link's target (LinkTarget).
enum class PathFrom { kCaller, kLink };

// What may be opened: a path that names neither a directory nor a device. The system turns a
// reserved name (NUL, CON, COM1, ...) into a \\.\ device path, in a directory too on older
// systems; such a name is refused unless the caller wrote a device path, which the attributes
// and the handle's type then judge. A link's target never counts as written by the caller: it
// must be a drive's or a share's path in the form LinkTarget makes. Opening a device can act on
// it (a serial port's lines change), and opening a FIFO that Wine reaches through a Unix path
// releases a writer waiting in its own open; for those Wine's attribute query fails.
bool MayBeOpened(const PathChar* path, PathFrom from) {
  if (from == PathFrom::kLink && !IsLinkTargetForm(path)) return false;
  // Longer than the device path of any reserved name, which is at most \\.\CONOUT$.
  constexpr DWORD kRoom = 32;
  wchar_t full[kRoom];
  const DWORD length = ::GetFullPathNameW(path, kRoom, full, nullptr);
  if (length == 0) return false;
  if (length < kRoom && full[0] == L'\\' && full[1] == L'\\' && full[2] == L'.' &&
      full[3] == L'\\' && (from == PathFrom::kLink || !WrittenAsDevicePath(path))) {
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The system's not-found answers, which the search gives for dir\ and drive roots too. Any other
// failure (access denied, a name the search cannot take) leaves open whether something is
// there.
SystemResult Failure(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SystemResult::kMissing
                                                                        : SystemResult::kFailed;
}

bool DriveLetter(wchar_t unit) {
  return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z');
}

// True when the path's directory part names a regular file, so that the path names nothing: the
// search says so otherwise than with "not found" (Windows: "the directory name is invalid";
// Wine: "invalid name"), as it does for names that may be there (\\.\NUL).
bool ThroughAFile(const PathChar* path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; path[i] != L'\0'; ++i) {
    if (path[i] == L'\\' || path[i] == L'/') cut = i;
  }
  if (cut == 0) return false;
  auto* directory = static_cast<wchar_t*>(::malloc((cut + 1) * sizeof(wchar_t)));
  if (directory == nullptr) return false;
  for (std::size_t i = 0; i < cut; ++i) directory[i] = path[i];
  directory[cut] = L'\0';
  const bool file = MayBeOpened(directory, PathFrom::kCaller);
  ::free(directory);
  return file;
}

// A drive letter alone (C:) names the drive's current directory, and the search, which finds
// the entries a name matches, has no name to match there: it is searched for by that
// directory's full path, without the backslash after it, so that it is found as any directory
// is, and a drive's root counts as missing, as C:\ does.
HANDLE Search(const PathChar* path, WIN32_FIND_DATAW* found) {
  if (!(DriveLetter(path[0]) && path[1] == L':' && path[2] == L'\0')) {
    return ::FindFirstFileW(path, found);
  }
  auto* directory = static_cast<wchar_t*>(::malloc(kMostPathUnits * sizeof(wchar_t)));
  if (directory == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE search = INVALID_HANDLE_VALUE;
  DWORD length = ::GetFullPathNameW(path, kMostPathUnits, directory, nullptr);
  if (length != 0 && length < kMostPathUnits) {
    if (length > 3 && directory[length - 1] == L'\\') directory[length - 1] = L'\0';
    search = ::FindFirstFileW(directory, found);
  }
  const DWORD error = ::GetLastError();
  ::free(directory);
  ::SetLastError(error);
  return search;
}

SystemResult LookUp(const PathChar* path) {
  if (path == nullptr) return SystemResult::kMissing;
  WIN32_FIND_DATAW found;
  const HANDLE search = Search(path, &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if ((error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY) && ThroughAFile(path)) {
      return SystemResult::kMissing;
    }
    return Failure(error);
  }
  ::FindClose(search);
  return SystemResult::kDone;
}

// A handle's attributes and reparse tag, when it reaches a file on a disk. Unlike the identity,
// this asks nothing of the volume.
bool Inspect(HANDLE handle, FILE_ATTRIBUTE_TAG_INFO* info) {
  return ::GetFileType(handle) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, info, sizeof *info);
}

// Which file a handle reaches: its volume's serial number and its index there.
bool Identify(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  *identity = {info.dwVolumeSerialNumber,
               std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return true;
}

bool SameFile(HANDLE handle, const FileIdentity& identity) {
  FileIdentity found;
  return Identify(handle, &found) && found.volume == identity.volume &&
         found.index == identity.index;
}

// Storage for a walk through symbolic links: the reparse data and two paths, the one being
// opened and the next; allocated at the first link, which most opens never meet.
class LinkWalk {
 public:
  LinkWalk() = default;
  LinkWalk(const LinkWalk&) = delete;
  LinkWalk& operator=(const LinkWalk&) = delete;
  ~LinkWalk() { ::free(storage_); }

  // The path the symbolic link leads to, which Next then gives; false for any other reparse
  // point, or a link that leads nowhere the open follows.
  bool Follow(HANDLE link, const PathChar* link_path) {
    if (storage_ == nullptr) {
      storage_ = static_cast<unsigned char*>(
          ::malloc(kMostReparseData + 2 * kMostPathUnits * sizeof(wchar_t)));
      if (storage_ == nullptr) return false;
    }
    DWORD returned = 0;
    if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, storage_,
                           kMostReparseData, &returned, nullptr)) {
      return false;
    }
    // The target goes to the path not being opened now, which link_path may be.
    next_ = Path(link_path == Path(0) ? 1 : 0);
    return LinkTarget(link_path, storage_, returned, next_);
  }
  const PathChar* Next() const { return next_; }

 private:
  wchar_t* Path(int which) const {
    return reinterpret_cast<wchar_t*>(storage_ + kMostReparseData) + which * kMostPathUnits;
  }

  unsigned char* storage_ = nullptr;
  wchar_t* next_ = nullptr;
};

// A reparse point that stands for the file itself, opened again through the filter that serves
// its data: kDone only when that reaches the same file.
SystemResult ReopenThroughFilter(const PathChar* name, DWORD access, DWORD share, HANDLE point,
                                 HANDLE* opened) {
  const HANDLE handle = ::CreateFileW(name, access, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure(::GetLastError());
  FILE_ATTRIBUTE_TAG_INFO info;
  FileIdentity identity;
  if (Inspect(handle, &info) && (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      Identify(point, &identity) && SameFile(handle, identity)) {
    *opened = handle;
    return SystemResult::kDone;
  }
  ::CloseHandle(handle);
  return SystemResult::kNotRegular;
}

// Opens the regular file on a disk that the path names, never anything else: each step opens
// what the name itself is (FILE_FLAG_OPEN_REPARSE_POINT), never what a reparse point there
// leads to. A symbolic link is followed, by name, only to where LinkTarget allows; a reparse
// point that stands for the file itself (a file whose data a filter keeps elsewhere: compressed,
// deduplicated, in the cloud) is opened again through its filter, which must reach the same
// file; any other reparse point is refused. With no access asked (identity), the file is not
// opened again. A directory on the way that is a reparse point is followed by the system.
SystemResult OpenRegular(const PathChar* path, DWORD access, DWORD share, HANDLE* opened) {
  LinkWalk walk;
  const PathChar* name = path;
  for (int links = 0;; ++links) {
    if (!MayBeOpened(name, links == 0 ? PathFrom::kCaller : PathFrom::kLink)) {
      return SystemResult::kNotRegular;
    }
    const HANDLE handle = ::CreateFileW(name, access, share, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failure(::GetLastError());
    FILE_ATTRIBUTE_TAG_INFO info;
    SystemResult result = SystemResult::kNotRegular;
    if (!Inspect(handle, &info) || (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // Not a file on a disk: refused.
    } else if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      *opened = handle;
      return SystemResult::kDone;
    } else if (!IsReparseTagNameSurrogate(info.ReparseTag)) {
      if (access == 0) {
        *opened = handle;
        return SystemResult::kDone;
      }
      result = ReopenThroughFilter(name, access, share, handle, opened);
    } else if (links < kMostLinks && walk.Follow(handle, name)) {
      ::CloseHandle(handle);
      name = walk.Next();
      continue;
    }
    ::CloseHandle(handle);
    return result;
  }
}

// The identity's query asks for the volume's serial number, under Wine a slow round trip to its
// mount manager: only a file whose path will be checked (identity_from) pays for it.
SystemResult Open(const PathChar* path, std::int64_t identity_from, OpenFile* file) {
  if (path == nullptr) return SystemResult::kMissing;
  // Read and write sharing granted, delete sharing refused: no Windows process deletes or
  // renames the file while it is read (a Linux process under Wine may: NamesFile sees it). The
  // system opens no directory without FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE handle;
  const SystemResult opened =
      OpenRegular(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &handle);
  if (opened != SystemResult::kDone) return opened;
  LARGE_INTEGER length;
  if (!::GetFileSizeEx(handle, &length) || length.QuadPart < 0) {
    ::CloseHandle(handle);
    return SystemResult::kFailed;
  }
  FileIdentity identity{0, 0};
  if (length.QuadPart >= identity_from && !Identify(handle, &identity)) {
    ::CloseHandle(handle);
    return SystemResult::kFailed;
  }
  *file = {reinterpret_cast<std::intptr_t>(handle), length.QuadPart, identity};
  return SystemResult::kDone;
}

// A handle's file index alone, which asks nothing of the volume: ntdll's FileInternalInformation
// (the index GetFileInformationByHandle reports), looked up by name at each use, as the DLL
// imports from KERNEL32.dll and msvcrt.dll only. False where it cannot be had.
bool IndexOf(HANDLE handle, std::uint64_t* index) {
  using QueryInformationFile =
      NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const FARPROC found =
      ntdll == nullptr ? nullptr : ::GetProcAddress(ntdll, "NtQueryInformationFile");
  if (found == nullptr) return false;
  const auto query = reinterpret_cast<QueryInformationFile>(reinterpret_cast<void*>(found));
  IO_STATUS_BLOCK status;
  FILE_INTERNAL_INFORMATION info;
  if (query(handle, &status, &info, sizeof info, FileInternalInformation) < 0) return false;
  *index = static_cast<std::uint64_t>(info.IndexNumber.QuadPart);
  return true;
}

// The path names the open file when what it opens now, with no access asked (which neither
// counts against other openers' share modes nor reads anything), is the open file. Share modes
// bind Windows processes only: under Wine a Linux process may rename another file over the
// path, and on Windows an opener granted delete sharing may have renamed it.
//
// After the end the whole identity is compared, volume serial number and file index, so that
// the path names the file read, at the end as at the open. Before a read the file index alone
// is compared (a volume's serial number costs a round trip to Wine's mount manager): a
// different index is another file, and another file of the same index, one on another volume
// that the path now reaches (a drive letter or junction pointed elsewhere), is still found after
// the end, unless put back before it: a replacement undone between two checks, which no check
// sees.
SystemResult NamesFile(const PathChar* path, const OpenFile& file, PathCheck check) {
  HANDLE handle;
  if (path == nullptr ||
      OpenRegular(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &handle) !=
          SystemResult::kDone) {
    return SystemResult::kMissing;
  }
  std::uint64_t index;
  const bool same = check == PathCheck::kBeforeRead && IndexOf(handle, &index)
                        ? index == file.identity.index
                        : SameFile(handle, file.identity);
  ::CloseHandle(handle);
  return same ? SystemResult::kDone : SystemResult::kMissing;
}

// At the handle's own position, which is the offset asked for: reads come in order (platform.h).
// A ReadFile at an offset of its own (an OVERLAPPED one) would serve the same bytes, but Wine
// takes it several times more slowly (docs/benchmarks.md).
SystemResult Read(const OpenFile& file, std::int64_t /*offset*/, std::uint8_t* buffer,
                  std::size_t size, std::size_t* got) {
  const DWORD asked = size < kMostPerRequest ? static_cast<DWORD>(size) : kMostPerRequest;
  DWORD delivered = 0;
  if (!::ReadFile(Handle(file), buffer, asked, &delivered, nullptr)) return SystemResult::kFailed;
  *got = delivered;
  return SystemResult::kDone;
}

void Close(const OpenFile& file) { ::CloseHandle(Handle(file)); }

std::uint8_t* Allocate(std::size_t size) {
  void* memory = ::_aligned_malloc(size, kPageSize);
  // A runtime may answer a zero-byte request with null; the buffer of an empty file is never
  // read into, so one byte serves.
  if (memory == nullptr && size == 0) memory = ::_aligned_malloc(1, kPageSize);
  return static_cast<std::uint8_t*>(memory);
}

void Free(std::uint8_t* buffer) { ::_aligned_free(buffer); }

std::uint8_t* Map(std::size_t size) {
  return static_cast<std::uint8_t*>(
      ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void Unmap(std::uint8_t* buffer, std::size_t) { ::VirtualFree(buffer, 0, MEM_RELEASE); }

Cancellation HoldCancellation() { return {0, 0}; }
void RestoreCancellation(Cancellation) {}

}  // namespace

extern const Platform kSystemPlatform = {
    .lookup = LookUp,
    .open_is_lookup = false,
    .open = Open,
    .open_both = nullptr,
    .names_file = NamesFile,
    .read = Read,
    .close = Close,
    .allocate = Allocate,
    .free = Free,
    .map = Map,
    .unmap = Unmap,
    .hold_cancellation = HoldCancellation,
    .restore_cancellation = RestoreCancellation,
};

}  // namespace filecrc
