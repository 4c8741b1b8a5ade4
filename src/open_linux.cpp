// SPDX-License-Identifier: MIT
#include "open_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>

#include "posix_files.h"
#include "pseudo_filesystems.h"

// Linux 7.2's flag of openat2 alone (include/uapi/linux/openat2.h): bit 32 of how->flags, where
// open and openat, whose flags are an int, cannot set it. The open fails with EFTYPE, before the
// file system's or the driver's open is called, for whatever is not a regular file. Kernels
// before it refuse the unknown flag with EINVAL.
#ifndef OPENAT2_REGULAR
#define OPENAT2_REGULAR (std::uint64_t{1} << 32)
#endif
// EFTYPE, "wrong file type for the intended operation", new with OPENAT2_REGULAR:
// include/uapi/asm-generic/errno.h gives 134; alpha, mips, parisc and sparc, whose errno.h are
// their own, 140, 169, 258 and 136.
#ifndef EFTYPE
#if defined(__alpha__)
#define EFTYPE 140
#elif defined(__mips__)
#define EFTYPE 169
#elif defined(__hppa__)
#define EFTYPE 258
#elif defined(__sparc__)
#define EFTYPE 136
#else
#define EFTYPE 134
#endif
#endif
// how->resolve: fail with EXDEV rather than cross a mount point (include/uapi/linux/openat2.h).
#ifndef RESOLVE_NO_XDEV
#define RESOLVE_NO_XDEV 0x01
#endif

namespace filecrc {
namespace {

// PROC_SUPER_MAGIC, <linux/magic.h>.
constexpr unsigned long kProcMagic = 0x9fa0;

// struct open_how, version 0 (include/uapi/linux/openat2.h): the kernel takes its size.
struct OpenHow {
  std::uint64_t flags;
  std::uint64_t mode;
  std::uint64_t resolve;
};

// The open of a regular file for reading. openat2 is a system call of its own (the C library
// has no wrapper), so the flags are the kernel's whole set: O_LARGEFILE, which the C library's
// open adds on 32-bit systems, is set here.
constexpr std::uint64_t kRegularRead =
    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_LARGEFILE | OPENAT2_REGULAR;

int OpenAt2(int directory, const char* name, std::uint64_t resolve) {
#if defined(SYS_openat2)
  OpenHow how{kRegularRead, 0, resolve};
  return static_cast<int>(::syscall(SYS_openat2, directory, name, &how, sizeof how));
#else
  (void)directory;
  (void)name;
  (void)resolve;
  errno = ENOSYS;
  return -1;
#endif
}

// Whether openat2 refuses what is not a regular file, asked once per process and remembered,
// lock-free: threads that race on the first open all find and store the same answer. "/" is a
// directory on every system, so a kernel that has OPENAT2_REGULAR refuses it with EFTYPE; one
// without the flag answers EINVAL, one without openat2 (before 5.6) ENOSYS, and a system-call
// filter or an emulator may answer anything else, or drop the flag and open it.
enum RegularOpen : int { kNotAsked, kRefusesIrregular, kAbsent };
std::atomic<int> g_regular_open{kNotAsked};

bool OpenAt2RefusesIrregular() {
  int known = g_regular_open.load(std::memory_order_relaxed);
  if (known == kNotAsked) {
    int fd = -1;
    int error = 0;
    do {
      fd = OpenAt2(AT_FDCWD, "/", 0);
      error = errno;
    } while (fd < 0 && error == EINTR);
    if (fd >= 0) SystemClose(fd);
    known = fd < 0 && error == EFTYPE ? kRefusesIrregular : kAbsent;
    g_regular_open.store(known, std::memory_order_relaxed);
  }
  return known == kRefusesIrregular;
}

// What an openat2 route says: the open's answer, or that the file is for another route (the
// path leaves the mount whose file system was checked, or openat2 cannot serve it).
struct Pinned {
  bool elsewhere;
  SystemResult result;
};

// Whether a mount, known by the device and the statfs of something on it, holds content: a
// pseudo-file system is on an anonymous device (major 0), as are tmpfs, overlay and btrfs,
// which alone pay the statfs.
template <typename StatFs>
SystemResult CheckMount(const struct stat& info, StatFs statfs_of) {
  if (major(info.st_dev) != 0) return SystemResult::kDone;
  struct statfs system;
  if (statfs_of(&system) != 0) return FailureOfFound(errno);
  return PseudoFilesystemName(static_cast<unsigned long>(system.f_type)) == nullptr
             ? SystemResult::kDone
             : SystemResult::kNotRegular;
}

// The regular file of name relative to directory, if resolving it never leaves the directory's
// mount (RESOLVE_NO_XDEV), whose file system the caller checked: a file of a pseudo-file system
// lies on another mount than one of content, so that no file of one is opened; and
// OPENAT2_REGULAR refuses anything but a regular file before its open has any effect, however
// the path changes meanwhile.
Pinned OpenOnCheckedMount(int directory, const char* name, OpenFile* file) {
  const int fd = OpenAt2(directory, name, RESOLVE_NO_XDEV);
  if (fd < 0) {
    const int error = errno;
    if (error == EFTYPE) return {false, SystemResult::kNotRegular};
    // EINVAL and ENOSYS: a file system, filter or emulator that does not take the request.
    if (error == EXDEV || error == EINVAL || error == ENOSYS) return {true, SystemResult::kFailed};
    return {false, Failure(error)};
  }
  struct stat info;
  SystemResult result = SystemResult::kDone;
  if (::fstat(fd, &info) != 0) {
    result = FailureOfFound(errno);
  } else if (!S_ISREG(info.st_mode) || info.st_size < 0) {
    result = SystemResult::kNotRegular;
  }
  if (result != SystemResult::kDone) {
    SystemClose(fd);
    return {false, result};
  }
  Opened(fd, info, file);
  return {false, SystemResult::kDone};
}

// An absolute path, on the mount of the process's root directory, checked for each open (a
// chroot changes it).
Pinned OpenOnRootMount(const char* name, OpenFile* file) {
  struct stat root;
  if (::stat("/", &root) != 0) return {true, SystemResult::kFailed};
  const SystemResult mount =
      CheckMount(root, [](struct statfs* system) { return ::statfs("/", system); });
  if (mount == SystemResult::kInterrupted) return {false, mount};
  // A root of no content (never seen) leaves the file to the other routes.
  if (mount != SystemResult::kDone) return {true, SystemResult::kFailed};
  return OpenOnCheckedMount(AT_FDCWD, name, file);
}

// The path's directory, copied into directory ("." for a name without one), and its last
// component, trailing slashes kept, so that the open of the component answers as the open of
// the whole name would. False for a name without a last component ("", "/").
bool SplitLast(const char* name, char* directory, std::size_t room, const char** last) {
  std::size_t end = std::strlen(name);
  while (end > 0 && name[end - 1] == '/') --end;
  if (end == 0) return false;
  std::size_t start = end;
  while (start > 0 && name[start - 1] != '/') --start;
  *last = name + start;
  if (start == 0) {
    std::memcpy(directory, ".", 2);
  } else {
    if (start >= room) return false;
    std::memcpy(directory, name, start);
    directory[start] = '\0';
  }
  return true;
}

// Any path: its directory opened with O_PATH, the directory's mount checked through it, and the
// last component opened relative to it on that mount.
Pinned OpenBesideDirectory(const char* name, OpenFile* file) {
  char directory[PATH_MAX];
  const char* last = nullptr;
  if (!SplitLast(name, directory, sizeof directory, &last)) return {true, SystemResult::kFailed};
  const int parent = SystemOpen(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return {false, Failure(errno)};
  struct stat info;
  SystemResult mount = ::fstat(parent, &info) == 0 ? SystemResult::kDone : FailureOfFound(errno);
  if (mount == SystemResult::kDone) {
    mount = CheckMount(info, [parent](struct statfs* system) { return ::fstatfs(parent, system); });
  }
  const Pinned pinned =
      mount == SystemResult::kDone ? OpenOnCheckedMount(parent, last, file) : Pinned{false, mount};
  SystemClose(parent);
  return pinned;
}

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

// Where openat2 refuses what is not a regular file, the open pins the path to a mount whose file
// system is checked: an absolute path to the root's mount, else, or when it leaves that mount,
// to its directory's. What leaves that mount too (a symbolic link to another, a bind mount on
// the file itself), and every open on kernels without the flag, takes the O_PATH descriptor.
SystemResult OpenRegularFile(const char* name, OpenFile* file) {
  if (OpenAt2RefusesIrregular()) {
    Pinned pinned{true, SystemResult::kFailed};
    if (name[0] == '/') pinned = OpenOnRootMount(name, file);
    if (pinned.elsewhere) pinned = OpenBesideDirectory(name, file);
    if (!pinned.elsewhere) return pinned.result;
  }
  return OpenThroughPathDescriptor(name, file);
}

bool RegularOpenRefusesIrregular() { return OpenAt2RefusesIrregular(); }

}  // namespace filecrc
