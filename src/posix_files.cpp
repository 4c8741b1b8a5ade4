// SPDX-License-Identifier: MIT
#include "posix_files.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#endif

#include <cerrno>

#if defined(__linux__)
#include "pseudo_filesystems.h"
#endif

namespace filecrc {

int SystemOpen(const char* name, int flags) { return ::open(name, flags); }
int SystemOpenAt(int directory, const char* name, int flags) {
  return ::openat(directory, name, flags);
}
// The C library (glibc 2.33 on) makes fstat a newfstatat of the empty path, which the kernel
// serves some tens of nanoseconds more slowly than its fstat; on x86-64 the kernel's struct
// stat is the C library's, so the system call is made directly there.
int SystemFstat(int fd, struct stat* info) {
#if defined(__linux__) && defined(__x86_64__) && defined(SYS_fstat)
  static_assert(sizeof(struct stat) == 144, "the kernel's struct stat on x86-64");
  return static_cast<int>(::syscall(SYS_fstat, fd, info));
#else
  return ::fstat(fd, info);
#endif
}

ssize_t SystemReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}
void SystemClose(int fd) { ::close(fd); }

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

SystemResult FailureOfFound(int error) {
  return error == EINTR ? SystemResult::kInterrupted : SystemResult::kFailed;
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

#if defined(__linux__)
namespace {

// Whether the file whose fstat is info lies on a file system of content without a statfs: on a
// block device (a pseudo-file system is on an anonymous device, major 0, as are tmpfs, overlay
// and btrfs), or on the device in content. False where only a statfs can tell.
bool ContentWithoutStatfs(const struct stat& info, const ContentDevice* content) {
  if (major(info.st_dev) != 0) return true;
  return content != nullptr && content->known && content->device == info.st_dev;
}

// Notes in content that the device of info holds content, as a statfs found.
void NoteContent(const struct stat& info, ContentDevice* content) {
  if (content == nullptr) return;
  content->known = true;
  content->device = info.st_dev;
}

}  // namespace
#endif

SystemResult CheckFilesystem(int fd, const struct stat& info, ContentDevice* content) {
#if defined(__linux__)
  if (ContentWithoutStatfs(info, content)) return SystemResult::kDone;
  struct statfs system;
  if (::fstatfs(fd, &system) != 0) {
    return errno == EINTR ? SystemResult::kInterrupted : SystemResult::kNotRegular;
  }
  if (PseudoFilesystemName(static_cast<unsigned long>(system.f_type)) != nullptr) {
    return SystemResult::kNotRegular;
  }
  NoteContent(info, content);
  return SystemResult::kDone;
#else
  (void)fd;
  (void)info;
  (void)content;
  return SystemResult::kDone;
#endif
}

SystemResult CheckRegular(int fd, struct stat* info, ContentDevice* content) {
  if (SystemFstat(fd, info) != 0) return Failure(errno);
  if (!S_ISREG(info->st_mode) || info->st_size < 0) return SystemResult::kNotRegular;
  return CheckFilesystem(fd, *info, content);
}

void Opened(int fd, const struct stat& info, OpenFile* file) {
  *file = {fd, static_cast<std::int64_t>(info.st_size), IdentityOf(info)};
}

// With O_NONBLOCK, should the path have become a FIFO since it was found, the open does not
// wait for a writer and the check refuses it; but a writer waiting in its own open is released,
// and a device renamed over the path is opened. O_NONBLOCK is cleared before any read: a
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

}  // namespace filecrc
