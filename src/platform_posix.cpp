// SPDX-License-Identifier: MIT
// Linux and other POSIX systems: UTF-16 paths become the UTF-8 byte names the kernel takes.

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdlib>

#include "platform.h"
#include "utf8.h"

#if defined(__linux__)
#include "pseudo_filesystems.h"
#endif

// The build defines _FILE_OFFSET_BITS=64 for every translation unit.
static_assert(sizeof(off_t) == 8, "files of 2 GiB and more need 64-bit offsets");

namespace filecrc {
namespace {

int Descriptor(const OpenFile& file) { return static_cast<int>(file.handle); }

// A name the kernel can take: UTF-8, zero-terminated, at most PATH_MAX bytes with the zero.
struct NativeName {
  char bytes[PATH_MAX];
};

// False for a null path, an unpaired surrogate, and a name longer than the kernel accepts.
bool ToNativeName(const PathChar* path, NativeName* name) {
  return path != nullptr && Utf16ToUtf8(path, name->bytes, sizeof name->bytes);
}

// open, read and close are cancellation points of the C library; they act only while the
// thread's cancellation is enabled, and the whole call holds it disabled (HoldCancellation).
int SystemOpen(const char* name, int flags) { return ::open(name, flags); }
ssize_t SystemRead(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
void SystemClose(int fd) { ::close(fd); }

// What a failed request's errno says.
SystemResult Failure(int error) {
  switch (error) {
    case EINTR: return SystemResult::kInterrupted;
    // A name longer than the kernel takes names nothing, as one over PATH_MAX does.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return SystemResult::kMissing;
    default: return SystemResult::kFailed;
  }
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A file of one of the kernel's pseudo-file systems (pseudo_filesystems.h) is not content.
// They all sit on anonymous devices (major 0), as do tmpfs, overlay and btrfs, which alone pay
// the fstatfs; a file on a block device needs none. What cannot be told is not read.
SystemResult CheckFilesystem(int fd, const struct stat& info) {
#if defined(__linux__)
  if (major(info.st_dev) != 0) return SystemResult::kDone;
  struct statfs system;
  if (::fstatfs(fd, &system) != 0) {
    return errno == EINTR ? SystemResult::kInterrupted : SystemResult::kNotRegular;
  }
  return PseudoFilesystemName(static_cast<unsigned long>(system.f_type)) == nullptr
             ? SystemResult::kDone
             : SystemResult::kNotRegular;
#else
  (void)fd;
  (void)info;
  return SystemResult::kDone;
#endif
}

// The descriptor's file, if it is a regular file with content, in *info.
SystemResult CheckRegular(int fd, struct stat* info) {
  if (::fstat(fd, info) != 0) return Failure(errno);
  if (!S_ISREG(info->st_mode) || info->st_size < 0) return SystemResult::kNotRegular;
  return CheckFilesystem(fd, *info);
}

void Opened(int fd, const struct stat& info, OpenFile* file) {
  *file = {fd, static_cast<std::int64_t>(info.st_size), IdentityOf(info)};
}

// The open of a path whose type was looked up first, the descriptor checked after: with
// O_NONBLOCK, should the path become a FIFO between the two, the open does not wait for a
// writer and the check refuses it; but a writer waiting in its own open is released. For
// systems without O_PATH, and Linux without /proc. O_NONBLOCK is cleared before any read: a
// network or FUSE file system that honours it could fail a read with EAGAIN. Of the status
// flags the open set, it is the only one that F_SETFL changes.
SystemResult OpenCheckedByName(const char* name, const struct stat& named, OpenFile* file) {
  const int fd = SystemOpen(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Failure(errno);
  struct stat opened;
  SystemResult result = CheckRegular(fd, &opened);
  if (result == SystemResult::kDone &&
      (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)) {
    result = SystemResult::kNotRegular;
  }
  if (result == SystemResult::kDone && ::fcntl(fd, F_SETFL, 0) != 0) result = Failure(errno);
  if (result != SystemResult::kDone) {
    SystemClose(fd);
    return result;
  }
  Opened(fd, opened, file);
  return SystemResult::kDone;
}

#if defined(__linux__)
// /proc/self/fd/N, zero-terminated.
struct ProcName {
  char bytes[32];
};

const char* ProcNameOf(int fd, ProcName* name) {
  constexpr char kPrefix[] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  auto rest = static_cast<unsigned>(fd);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  char* out = name->bytes;
  for (const char c : kPrefix) {
    if (c != '\0') *out++ = c;
  }
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
  return name->bytes;
}

// The file's type is taken from the object itself before any open that has an effect: an
// O_PATH descriptor opens no device and does not count as a FIFO's reader. Only a regular file
// is then opened for reading, through /proc/self/fd/N, which reaches the very inode checked, so
// no rename between the check and the open can make it a FIFO or a device. The open blocks as
// every reader's does: it waits for another process's write lease to be given up.
SystemResult OpenChecked(const char* name, OpenFile* file) {
  const int handle = SystemOpen(name, O_PATH | O_CLOEXEC);
  if (handle < 0) return Failure(errno);
  struct stat info;
  SystemResult result = CheckRegular(handle, &info);
  if (result == SystemResult::kDone) {
    ProcName reached;
    const int fd = SystemOpen(ProcNameOf(handle, &reached), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      Opened(fd, info, file);
    } else if (errno == ENOENT) {
      // No /proc here: the path is opened by its name.
      result = OpenCheckedByName(name, info, file);
    } else {
      result = Failure(errno);
    }
  }
  SystemClose(handle);
  return result;
}
#else
SystemResult OpenChecked(const char* name, OpenFile* file) {
  struct stat named;
  if (::stat(name, &named) != 0) return Failure(errno);
  if (!S_ISREG(named.st_mode)) return SystemResult::kNotRegular;
  return OpenCheckedByName(name, named, file);
}
#endif

SystemResult LookUp(const PathChar* path) {
  NativeName name;
  if (!ToNativeName(path, &name)) return SystemResult::kMissing;
  struct stat info;
  return ::stat(name.bytes, &info) == 0 ? SystemResult::kDone : Failure(errno);
}

// Opening a FIFO releases a writer waiting for a reader, and opening some devices acts on them
// (a watchdog arms, a tape rewinds): nothing but a regular file is opened for reading. The
// identity comes with the size, from the one fstat, whatever the file's size.
SystemResult Open(const PathChar* path, std::int64_t /*identity_from*/, OpenFile* file) {
  NativeName name;
  if (!ToNativeName(path, &name)) return SystemResult::kMissing;
  return OpenChecked(name.bytes, file);
}

// The path's file has the open file's device and inode, so a path removed, or replaced by
// another file, fails. The identity is whole for every kind of check.
SystemResult NamesFile(const PathChar* path, const OpenFile& file, PathCheck /*check*/) {
  NativeName name;
  if (!ToNativeName(path, &name)) return SystemResult::kMissing;
  struct stat named;
  if (::stat(name.bytes, &named) != 0) {
    return errno == EINTR ? SystemResult::kInterrupted : SystemResult::kMissing;
  }
  const FileIdentity identity = IdentityOf(named);
  return identity.volume == file.identity.volume && identity.index == file.identity.index
             ? SystemResult::kDone
             : SystemResult::kMissing;
}

SystemResult Read(const OpenFile& file, std::uint8_t* buffer, std::size_t size,
                  std::size_t* got) {
  const ssize_t delivered = SystemRead(Descriptor(file), buffer, size);
  if (delivered < 0) return Failure(errno);
  *got = static_cast<std::size_t>(delivered);
  return SystemResult::kDone;
}

void Close(const OpenFile& file) { SystemClose(Descriptor(file)); }

std::uint8_t* Allocate(std::size_t size) {
  void* memory = nullptr;
  if (::posix_memalign(&memory, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), size) != 0) {
    return nullptr;
  }
  return static_cast<std::uint8_t*>(memory);
}

void Free(std::uint8_t* buffer) { std::free(buffer); }

std::uint8_t* Map(std::size_t size) {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

void Unmap(std::uint8_t* buffer, std::size_t size) { ::munmap(buffer, size); }

// The state is disabled before the type changes, and restored before the type: with the type
// still deferred, a pending cancellation cannot act between the two calls, and once the type is
// the caller's asynchronous one it acts inside pthread_setcanceltype, whose thread then ends
// with PTHREAD_CANCELED. (Restored the other way round, it acts inside pthread_setcancelstate,
// and glibc 2.36 ends the thread with a null result.)
Cancellation HoldCancellation() {
  Cancellation caller{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED};
  ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &caller.state);
  ::pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &caller.type);
  return caller;
}

void RestoreCancellation(Cancellation caller) {
  int ignored = 0;
  ::pthread_setcancelstate(caller.state, &ignored);
  ::pthread_setcanceltype(caller.type, &ignored);
}

}  // namespace

extern const Platform kSystemPlatform = {
    .lookup = LookUp,
    .open = Open,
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
