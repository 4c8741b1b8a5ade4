// SPDX-License-Identifier: MIT
#include "open_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>

#include "posix_files.h"

namespace filecrc {
namespace {

// PROC_SUPER_MAGIC, <linux/magic.h>.
constexpr unsigned long kProcMagic = 0x9fa0;

// A descriptor's number in decimal, zero-terminated.
struct Digits {
  char bytes[12];
};

const char* DigitsOf(int fd, Digits* out) {
  char reversed[sizeof out->bytes];
  int count = 0;
  auto rest = static_cast<unsigned>(fd);
  do {
    reversed[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  char* next = out->bytes;
  while (count > 0) *next++ = reversed[--count];
  *next = '\0';
  return out->bytes;
}

// The file that the O_PATH descriptor handle holds, opened for reading through procfs's
// directory of the calling thread's own descriptors, /proc/thread-self/fd: /proc/self/fd is the
// table of the thread group's leader, which another thread's table (unshare(CLONE_FILES), or
// clone without CLONE_FILES) does not share, and which is gone once the leader has ended. The
// directory must be procfs's own, checked on the descriptor that the open goes through, so that
// a /proc that is some other file system (a tmpfs mounted over it in a user namespace) cannot
// lead the open elsewhere; the descriptor opened must then be the very file checked. Without
// procfs there (not mounted, or a kernel before 3.17, which has no thread-self) the path is
// opened by its name; any other failure is a failure, and nothing is opened.
SystemResult ReopenThroughProc(int handle, const struct stat& checked, const char* name,
                               OpenFile* file) {
  const int table = SystemOpen("/proc/thread-self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (table < 0) {
    return errno == ENOENT ? OpenCheckedByName(name, checked, file) : FailureOfFound(errno);
  }
  SystemResult result = SystemResult::kDone;
  struct statfs system;
  if (::fstatfs(table, &system) != 0) {
    result = FailureOfFound(errno);
  } else if (static_cast<unsigned long>(system.f_type) != kProcMagic) {
    result = SystemResult::kFailed;
  }
  int fd = -1;
  if (result == SystemResult::kDone) {
    Digits digits;
    fd = SystemOpenAt(table, DigitsOf(handle, &digits), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) result = FailureOfFound(errno);
  }
  SystemClose(table);
  if (result != SystemResult::kDone) return result;
  struct stat reached;
  if (::fstat(fd, &reached) != 0) {
    result = FailureOfFound(errno);
  } else if (reached.st_dev != checked.st_dev || reached.st_ino != checked.st_ino) {
    result = SystemResult::kFailed;
  }
  if (result != SystemResult::kDone) {
    SystemClose(fd);
    return result;
  }
  Opened(fd, reached, file);
  return SystemResult::kDone;
}

// The file's type is taken from the object itself before any open that has an effect: an
// O_PATH descriptor opens no device and does not count as a FIFO's reader. Only a regular file
// is then opened for reading, through the descriptor, which reaches the very inode checked, so
// no rename between the check and the open can make it a FIFO or a device.
SystemResult OpenThroughPathDescriptor(const char* name, OpenFile* file) {
  const int handle = SystemOpen(name, O_PATH | O_CLOEXEC);
  if (handle < 0) return Failure(errno);
  struct stat info;
  SystemResult result = CheckRegular(handle, &info);
  if (result == SystemResult::kDone) result = ReopenThroughProc(handle, info, name, file);
  SystemClose(handle);
  return result;
}

}  // namespace

SystemResult OpenRegularFile(const char* name, OpenFile* file) {
  return OpenThroughPathDescriptor(name, file);
}

}  // namespace filecrc
