// SPDX-License-Identifier: MIT
// Linux and other POSIX systems: UTF-16 paths become the UTF-8 byte names the kernel takes.

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdlib>

#include "platform.h"

// The build defines _FILE_OFFSET_BITS=64 for every translation unit.
static_assert(sizeof(off_t) == 8, "files of 2 GiB and more need 64-bit offsets");

namespace filecrc::FILECRC_PLATFORM_NAMESPACE {

namespace {

// A File is the descriptor plus one, so that descriptor 0 is not a null File and an open file
// costs no allocation.
File* FromDescriptor(int fd) {
  return reinterpret_cast<File*>(static_cast<std::uintptr_t>(fd) + 1);
}
int Descriptor(File* file) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(file) - 1); }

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

// An open that a signal interrupts (on NFS or FUSE it can wait) is made again.
int OpenRetrying(const char* name) {
  // O_NONBLOCK: should the path become a FIFO after the type check, the open does not wait for
  // a writer, and the check of the descriptor then refuses it.
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Files of the kernel's pseudo-filesystems are not content: reading one can act on the kernel
// (a read of /proc/kmsg consumes the kernel log), and most report size 0. They all sit on
// anonymous devices (major 0), as do tmpfs, overlay and btrfs, which alone pay the statfs; a
// file on a block device needs none.
bool OnPseudoFilesystem(const char* name, const struct stat& named) {
#if defined(__linux__)
  if (major(named.st_dev) != 0) return false;
  struct statfs system;
  if (::statfs(name, &system) != 0) return true;  // what cannot be told is not read
  switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case 0x62656570:  // configfs, which <linux/magic.h> does not name
      return true;
    default:
      return false;
  }
#else
  (void)name;
  (void)named;
  return false;
#endif
}

}  // namespace

Existence FileExists(const PathChar* path) {
  NativeName name;
  if (!ToNativeName(path, &name)) return Existence::kMissing;
  struct stat info;
  if (::stat(name.bytes, &info) == 0) return Existence::kExists;
  // A name longer than the kernel takes names nothing, as one over PATH_MAX does.
  return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? Existence::kMissing
                                                                      : Existence::kUnreachable;
}

File* OpenForReading(const PathChar* path, std::int64_t* size) {
  NativeName name;
  if (!ToNativeName(path, &name)) return nullptr;
  // The type and the filesystem are checked before the open: opening a FIFO releases a writer
  // waiting for a reader, and opening some devices acts on them (a watchdog arms, a tape
  // rewinds). The file opened must be the one checked.
  struct stat named;
  if (::stat(name.bytes, &named) != 0 || !S_ISREG(named.st_mode) ||
      OnPseudoFilesystem(name.bytes, named)) {
    return nullptr;
  }
  const int fd = OpenRetrying(name.bytes);
  if (fd < 0) return nullptr;
  // A regular file after all: its reads block again. Of the status flags the open set, only
  // O_NONBLOCK is one that F_SETFL changes, so 0 clears it and leaves the rest as opened. A
  // network or FUSE file system that honours the flag could otherwise fail a read with EAGAIN.
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino || !S_ISREG(opened.st_mode) || opened.st_size < 0 ||
      ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  *size = opened.st_size;
  return FromDescriptor(fd);
}

bool PathNamesFile(const PathChar* path, File* file) {
  NativeName name;
  struct stat named;
  struct stat opened;
  return ToNativeName(path, &name) && ::stat(name.bytes, &named) == 0 &&
         ::fstat(Descriptor(file), &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

std::ptrdiff_t Read(File* file, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(Descriptor(file), buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

void Close(File* file) { ::close(Descriptor(file)); }

bool AllocateBuffer(std::size_t size, std::uint8_t** buffer) {
  void* memory = nullptr;
  if (::posix_memalign(&memory, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), size) != 0) {
    return false;
  }
  *buffer = static_cast<std::uint8_t*>(memory);
  return true;
}

void FreeBuffer(std::uint8_t* buffer) { std::free(buffer); }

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

}  // namespace filecrc::FILECRC_PLATFORM_NAMESPACE
