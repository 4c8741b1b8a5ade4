// SPDX-License-Identifier: MIT
#include "open_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>

#include "posix_files.h"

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

// What the opens of one call find that the next may take: the last directory opened for the
// directory route, the anonymous device whose file system a statfs found to hold content, and
// procfs's table of the calling thread's descriptors. It lives in the call's frame, and
// ForgetShared releases it before the call returns: nothing is kept between calls, which may run
// on any thread.
struct SharedOpens {
  std::int64_t identity_from = 0;  // the size from which an open file's identity is taken
  int directory = -1;  // O_PATH, the directory of names that begin with directory_name
  std::size_t directory_length = 0;
  SystemResult directory_mount = SystemResult::kFailed;
  char directory_name[PATH_MAX];
  ContentDevice content;
  bool table_asked = false;
  SystemResult table_state = SystemResult::kFailed;  // kDone: table is procfs's; kMissing: none
  int table = -1;
};

void ForgetDirectory(SharedOpens* shared) {
  if (shared->directory >= 0) SystemClose(shared->directory);
  shared->directory = -1;
}

void ForgetShared(SharedOpens* shared) {
  ForgetDirectory(shared);
  if (shared->table >= 0) SystemClose(shared->table);
  shared->table = -1;
}

// What an openat2 route says: the open's answer, or that the file is for another route (the
// path leaves the mount whose file system was checked, or openat2 cannot serve it).
struct Pinned {
  bool elsewhere;
  SystemResult result;
};

// How the file system of an openat2's mount is known to hold content.
enum class MountKnown {
  kBefore,    // checked before the open, through the directory that the open is relative to
  kFromFile,  // checked on the file that the open reached
};

// The size of a file that OPENAT2_REGULAR found regular, on a mount known to hold content: the
// offset of its end (lseek, a request cheaper than fstat, since reads give their offset); and
// its identity (fstat) where the size is identity_from bytes or more.
SystemResult TakeSize(int fd, std::int64_t identity_from, OpenFile* file) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return FailureOfFound(errno);
  *file = {fd, static_cast<std::int64_t>(end), {0, 0}};
  if (end < identity_from) return SystemResult::kDone;
  struct stat info;
  if (SystemFstat(fd, &info) != 0) return FailureOfFound(errno);
  file->identity = IdentityOf(info);
  return SystemResult::kDone;
}

// The file once open: its size, and its identity as asked for, where its mount was checked
// before; else its size and identity together, once its file system is found to hold content.
SystemResult TakeOpened(int fd, MountKnown known, SharedOpens* shared, OpenFile* file) {
  if (known == MountKnown::kBefore) return TakeSize(fd, shared->identity_from, file);
  struct stat info;
  const SystemResult result = CheckRegular(fd, &info, &shared->content);
  if (result == SystemResult::kDone) Opened(fd, info, file);
  return result;
}

// The regular file of name relative to directory, if resolving it never leaves the directory's
// mount (RESOLVE_NO_XDEV): a file of a pseudo-file system lies on another mount than one of
// content, so that no file of one is reached; and OPENAT2_REGULAR refuses anything but a
// regular file before its open has any effect, however the path changes meanwhile.
Pinned OpenOnMount(int directory, const char* name, MountKnown known, SharedOpens* shared,
                   OpenFile* file) {
  const int fd = OpenAt2(directory, name, RESOLVE_NO_XDEV);
  if (fd < 0) {
    const int error = errno;
    if (error == EFTYPE) return {false, SystemResult::kNotRegular};
    // EINVAL and ENOSYS: a file system, filter or emulator that does not take the request.
    if (error == EXDEV || error == EINVAL || error == ENOSYS) return {true, SystemResult::kFailed};
    return {false, Failure(error)};
  }
  const SystemResult result = TakeOpened(fd, known, shared, file);
  if (result != SystemResult::kDone) SystemClose(fd);
  return {false, result};
}

// An absolute path, on the mount of the process's root directory. That mount is known by the
// file opened on it: from "/" with RESOLVE_NO_XDEV the file lies on the root's mount, and its
// device, with a statfs where the device is anonymous, tells that file system's type. A root of
// content, which every system boots from and every container runs in, thus costs no request of
// its own. Only a process whose root directory is itself on a pseudo-file system (a chroot into
// /proc or /sys, which the process or whoever started it made) has such a file opened, and then
// refused unread.
Pinned OpenOnRootMount(const char* name, SharedOpens* shared, OpenFile* file) {
  return OpenOnMount(AT_FDCWD, name, MountKnown::kFromFile, shared, file);
}

// A path cut before its last component: name[0, directory_length) is its directory (none for
// a name without one), last its last component with any trailing slashes, so that the open of
// the component answers as the open of the whole name would. Not whole for a name without a
// last component ("", "/") or with a directory longer than a path can be.
struct SplitName {
  bool whole;
  std::size_t directory_length;
  const char* last;
};

SplitName Split(const char* name) {
  std::size_t end = std::strlen(name);
  while (end > 0 && name[end - 1] == '/') --end;
  std::size_t start = end;
  while (start > 0 && name[start - 1] != '/') --start;
  return {end > 0 && start < PATH_MAX, start, name + start};
}

// Whether the directory that the directory route opened last is name's.
bool InSharedDirectory(const char* name, const SplitName& split, const SharedOpens& shared) {
  return shared.directory >= 0 && split.whole &&
         split.directory_length == shared.directory_length &&
         std::memcmp(name, shared.directory_name, split.directory_length) == 0;
}

// The descriptor of name's directory, opened with O_PATH, and what the check of its mount said:
// the shared one where it is name's, else one opened now, which the next name may share.
SystemResult OpenDirectory(const char* name, const SplitName& split, SharedOpens* shared) {
  if (InSharedDirectory(name, split, *shared)) return shared->directory_mount;
  ForgetDirectory(shared);
  char* directory = shared->directory_name;
  if (split.directory_length == 0) {
    std::memcpy(directory, ".", 2);
  } else {
    std::memcpy(directory, name, split.directory_length);
    directory[split.directory_length] = '\0';
  }
  const int parent = SystemOpen(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return Failure(errno);
  struct stat info;
  SystemResult mount =
      SystemFstat(parent, &info) == 0 ? SystemResult::kDone : FailureOfFound(errno);
  if (mount == SystemResult::kDone) mount = CheckFilesystem(parent, info, &shared->content);
  if (mount == SystemResult::kInterrupted) {
    SystemClose(parent);
    return mount;
  }
  shared->directory = parent;
  shared->directory_length = split.directory_length;
  shared->directory_mount = mount;
  return mount;
}

// Any path: its directory opened with O_PATH, the directory's mount checked through it, and the
// last component opened relative to it on that mount.
Pinned OpenBesideDirectory(const char* name, const SplitName& split, SharedOpens* shared,
                           OpenFile* file) {
  if (!split.whole) return {true, SystemResult::kFailed};
  const SystemResult mount = OpenDirectory(name, split, shared);
  if (mount != SystemResult::kDone) return {false, mount};
  return OpenOnMount(shared->directory, split.last, MountKnown::kBefore, shared, file);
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

// procfs's directory of the calling thread's own descriptors, opened and checked once a call
// (the call runs on one thread). /proc/PID/fd is the table of the thread group's leader, which
// another thread's table (unshare(CLONE_FILES), or clone without CLONE_FILES) does not share,
// and which is gone once the leader has ended: a thread other than the leader takes
// /proc/thread-self/fd. The leader itself takes /proc/self/fd, the same table, whose path
// resolves faster than thread-self's (no task directory on the way) by more than the two
// requests that tell the thread from the leader. The directory must be procfs's own, checked on
// the descriptor that the opens go through, so that a /proc that is some other file system (a
// tmpfs mounted over it in a user namespace) cannot lead an open elsewhere. kDone with the table
// in shared->table; kMissing without procfs there (not mounted, or a kernel before 3.17, which
// has no thread-self); any other failure is a failure.
SystemResult DescriptorTable(SharedOpens* shared) {
  if (shared->table_asked) return shared->table_state;
  const bool leader = ::syscall(SYS_gettid) == ::getpid();
  const int table = SystemOpen(leader ? "/proc/self/fd" : "/proc/thread-self/fd",
                               O_PATH | O_DIRECTORY | O_CLOEXEC);
  SystemResult state = SystemResult::kDone;
  struct statfs system;
  if (table < 0) {
    state = errno == ENOENT ? SystemResult::kMissing : FailureOfFound(errno);
  } else if (::fstatfs(table, &system) != 0) {
    state = FailureOfFound(errno);
  } else if (static_cast<unsigned long>(system.f_type) != kProcMagic) {
    state = SystemResult::kFailed;
  }
  if (table >= 0 && state != SystemResult::kDone) SystemClose(table);
  if (state == SystemResult::kInterrupted) return state;
  shared->table_asked = true;
  shared->table_state = state;
  if (state == SystemResult::kDone) shared->table = table;
  return state;
}

// The file that the O_PATH descriptor handle holds, opened for reading through the calling
// thread's table of descriptors in procfs, and then checked to be the very file checked through
// handle. Without procfs there the path is opened by its name; any other failure is a failure,
// and nothing is opened.
SystemResult ReopenThroughProc(int handle, const struct stat& checked, const char* name,
                               SharedOpens* shared, OpenFile* file) {
  const SystemResult table = DescriptorTable(shared);
  if (table == SystemResult::kMissing) return OpenCheckedByName(name, checked, file);
  if (table != SystemResult::kDone) return table;
  Digits digits;
  const int fd =
      SystemOpenAt(shared->table, DigitsOf(handle, &digits), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FailureOfFound(errno);
  struct stat reached;
  SystemResult result = SystemResult::kDone;
  if (SystemFstat(fd, &reached) != 0) {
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
SystemResult OpenThroughPathDescriptor(const char* name, SharedOpens* shared, OpenFile* file) {
  const int handle = SystemOpen(name, O_PATH | O_CLOEXEC);
  if (handle < 0) return Failure(errno);
  struct stat info;
  SystemResult result = CheckRegular(handle, &info, &shared->content);
  if (result == SystemResult::kDone) result = ReopenThroughProc(handle, info, name, shared, file);
  SystemClose(handle);
  return result;
}

// Where openat2 refuses what is not a regular file, the open pins the path to a mount whose file
// system is checked: an absolute path to the root's mount, else, or when it leaves that mount,
// to its directory's. A name in the directory that the last name took that route for goes there
// at once, rather than repeat what sent the last one there. What leaves the directory's mount
// too (a symbolic link to another, a bind mount on the file itself), and every open on kernels
// without the flag, takes the O_PATH descriptor.
SystemResult OpenSharing(const char* name, SharedOpens* shared, OpenFile* file) {
  if (OpenAt2RefusesIrregular()) {
    const SplitName split = Split(name);
    Pinned pinned{true, SystemResult::kFailed};
    if (name[0] == '/' && !InSharedDirectory(name, split, *shared)) {
      pinned = OpenOnRootMount(name, shared, file);
    }
    if (pinned.elsewhere) pinned = OpenBesideDirectory(name, split, shared, file);
    if (!pinned.elsewhere) return pinned.result;
  }
  return OpenThroughPathDescriptor(name, shared, file);
}

}  // namespace

SystemResult OpenRegularFile(const char* name, std::int64_t identity_from, OpenFile* file) {
  SharedOpens shared;
  shared.identity_from = identity_from;
  const SystemResult result = OpenSharing(name, &shared, file);
  ForgetShared(&shared);
  return result;
}

void OpenRegularFiles(const char* const names[2], std::int64_t identity_from, OpenFile files[2],
                      SystemResult results[2]) {
  SharedOpens shared;
  shared.identity_from = identity_from;
  for (int i = 0; i < 2; ++i) {
    results[i] = names[i] != nullptr ? OpenSharing(names[i], &shared, &files[i])
                                     : SystemResult::kMissing;
  }
  ForgetShared(&shared);
}

bool RegularOpenRefusesIrregular() { return OpenAt2RefusesIrregular(); }

}  // namespace filecrc
