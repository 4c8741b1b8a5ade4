// SPDX-License-Identifier: MIT
// Linux and other POSIX systems: UTF-16 paths become the UTF-8 byte names the kernel takes.

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdlib>

#include "platform.h"

// The build defines _FILE_OFFSET_BITS=64 for every translation unit.
static_assert(sizeof(off_t) == 8, "files of 2 GiB and more need 64-bit offsets");

namespace filecrc {
namespace {

int Descriptor(const OpenFile& file) { return static_cast<int>(file.handle); }

// A name the kernel can take: UTF-8, zero-terminated, at most PATH_MAX bytes with the zero.
struct NativeName {
  char bytes[PATH_MAX];
};

void PutUtf8(std::uint32_t code_point, char* out, std::size_t* length) {
  auto put = [&](std::uint32_t byte) { out[(*length)++] = static_cast<char>(byte); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

// False for a null path, an unpaired surrogate, and a name longer than the kernel accepts.
bool ToNativeName(const PathChar* path, NativeName* name) {
  if (path == nullptr) return false;
  std::size_t length = 0;
  for (const PathChar* unit = path; *unit != 0; ++unit) {
    std::uint32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      const std::uint32_t low = unit[1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
      ++unit;
    }
    const std::size_t units = code_point < 0x80      ? 1
                              : code_point < 0x800   ? 2
                              : code_point < 0x10000 ? 3
                                                     : 4;
    if (length + units >= sizeof name->bytes) return false;  // the zero needs a byte too
    PutUtf8(code_point, name->bytes, &length);
  }
  name->bytes[length] = '\0';
  return true;
}

// The three calls that are cancellation points. On Linux they are made as the system calls
// themselves, which are not: the C library's wrappers switch the thread to asynchronous
// cancellation for the call, and a cancellation request that races with it (the canceller saw the
// caller's asynchronous type just before the call held it off) then ends the thread inside the
// read, with the file open and the buffer held, although cancellation is disabled (seen with
// glibc 2.36). Elsewhere the wrappers serve.
#if defined(__linux__)
int SystemOpen(const char* name, int flags) {
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, name, flags | O_LARGEFILE));
}
ssize_t SystemRead(int fd, void* buffer, std::size_t size) {
  return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, size));
}
void SystemClose(int fd) { ::syscall(SYS_close, fd); }
#else
int SystemOpen(const char* name, int flags) { return ::open(name, flags); }
ssize_t SystemRead(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
void SystemClose(int fd) { ::close(fd); }
#endif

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

// Files of the kernel's pseudo-filesystems are not content: reading one can act on the kernel
// (a read of /proc/kmsg consumes the kernel log), and most report size 0. They all sit on
// anonymous devices (major 0), as do tmpfs, overlay and btrfs, which alone pay the statfs; a
// file on a block device needs none.
SystemResult CheckFilesystem(const char* name, const struct stat& named) {
#if defined(__linux__)
  if (major(named.st_dev) != 0) return SystemResult::kDone;
  struct statfs system;
  if (::statfs(name, &system) != 0) {
    // What cannot be told is not read.
    return errno == EINTR ? SystemResult::kInterrupted : SystemResult::kNotRegular;
  }
  switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case 0x62656570:  // configfs, which <linux/magic.h> does not name
      return SystemResult::kNotRegular;
    default:
      return SystemResult::kDone;
  }
#else
  (void)name;
  (void)named;
  return SystemResult::kDone;
#endif
}

SystemResult LookUp(const PathChar* path) {
  NativeName name;
  if (!ToNativeName(path, &name)) return SystemResult::kMissing;
  struct stat info;
  return ::stat(name.bytes, &info) == 0 ? SystemResult::kDone : Failure(errno);
}

SystemResult Open(const PathChar* path, OpenFile* file) {
  NativeName name;
  if (!ToNativeName(path, &name)) return SystemResult::kMissing;
  // The type and the filesystem are checked before the open: opening a FIFO releases a writer
  // waiting for a reader, and opening some devices acts on them (a watchdog arms, a tape
  // rewinds). The file opened must be the one checked.
  struct stat named;
  if (::stat(name.bytes, &named) != 0) return Failure(errno);
  if (!S_ISREG(named.st_mode)) return SystemResult::kNotRegular;
  const SystemResult filesystem = CheckFilesystem(name.bytes, named);
  if (filesystem != SystemResult::kDone) return filesystem;
  // O_NONBLOCK: should the path become a FIFO after the type check, the open does not wait for
  // a writer, and the check of the descriptor then refuses it.
  const int fd = SystemOpen(name.bytes, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Failure(errno);
  // A regular file after all: its reads block again. Of the status flags the open set, only
  // O_NONBLOCK is one that F_SETFL changes, so 0 clears it and leaves the rest as opened. A
  // network or FUSE file system that honours the flag could otherwise fail a read with EAGAIN.
  struct stat opened;
  SystemResult result = SystemResult::kDone;
  if (::fstat(fd, &opened) != 0) {
    result = Failure(errno);
  } else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
             !S_ISREG(opened.st_mode) || opened.st_size < 0) {
    result = SystemResult::kNotRegular;
  } else if (::fcntl(fd, F_SETFL, 0) != 0) {
    result = Failure(errno);
  }
  if (result != SystemResult::kDone) {
    SystemClose(fd);
    return result;
  }
  *file = {fd, static_cast<std::int64_t>(opened.st_size), IdentityOf(opened)};
  return SystemResult::kDone;
}

// The path's file has the open file's device and inode, so a path removed, or replaced by
// another file, fails.
SystemResult NamesFile(const PathChar* path, const OpenFile& file) {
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

// The state is disabled before the type changes, and the type restored before the state, so
// that a pending cancellation never acts between the two.
Cancellation HoldCancellation() {
  Cancellation caller{PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED};
  ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &caller.state);
  ::pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &caller.type);
  return caller;
}

void RestoreCancellation(Cancellation caller) {
  int ignored = 0;
  ::pthread_setcanceltype(caller.type, &ignored);
  ::pthread_setcancelstate(caller.state, &ignored);
}

}  // namespace

extern const Platform kSystemPlatform = {
    LookUp, Open, NamesFile, Read, Close, Allocate, Free, Map, Unmap,
    HoldCancellation, RestoreCancellation,
};

}  // namespace filecrc
