// SPDX-License-Identifier: MIT
// Linux and other POSIX systems: UTF-16 paths become the UTF-8 byte names the kernel takes.

#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform.h"
#include "posix_files.h"
#include "utf8.h"

#if defined(__linux__)
#include "open_linux.h"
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

#if defined(__linux__)
SystemResult OpenChecked(const char* name, std::int64_t identity_from, OpenFile* file) {
  return OpenRegularFile(name, identity_from, file);
}
void OpenBothChecked(const char* const names[2], std::int64_t identity_from, OpenFile files[2],
                     SystemResult results[2]) {
  OpenRegularFiles(names, identity_from, files, results);
}
#else
// Without O_PATH the type is looked up first and the descriptor checked after the open.
SystemResult OpenChecked(const char* name, std::int64_t /*identity_from*/, OpenFile* file) {
  struct stat named;
  if (::stat(name, &named) != 0) return Failure(errno);
  if (!S_ISREG(named.st_mode)) return SystemResult::kNotRegular;
  return OpenCheckedByName(name, named, file);
}
void OpenBothChecked(const char* const names[2], std::int64_t identity_from, OpenFile files[2],
                     SystemResult results[2]) {
  for (int i = 0; i < 2; ++i) {
    results[i] = names[i] != nullptr ? OpenChecked(names[i], identity_from, &files[i])
                                     : SystemResult::kMissing;
  }
}
#endif

SystemResult LookUp(const PathChar* path) {
  NativeName name;
  if (!ToNativeName(path, &name)) return SystemResult::kMissing;
  struct stat info;
  return ::stat(name.bytes, &info) == 0 ? SystemResult::kDone : Failure(errno);
}

// Opening a FIFO releases a writer waiting for a reader, and opening some devices acts on them
// (a watchdog arms, a tape rewinds): nothing but a regular file is opened for reading.
SystemResult Open(const PathChar* path, std::int64_t identity_from, OpenFile* file) {
  NativeName name;
  if (!ToNativeName(path, &name)) return SystemResult::kMissing;
  return OpenChecked(name.bytes, identity_from, file);
}

// Both paths' names are made before either open; one that the kernel cannot take is kMissing.
void OpenBoth(const PathChar* const paths[2], std::int64_t identity_from, OpenFile files[2],
              SystemResult results[2]) {
  NativeName names[2];
  const char* taken[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    if (ToNativeName(paths[i], &names[i])) taken[i] = names[i].bytes;
  }
  OpenBothChecked(taken, identity_from, files, results);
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

SystemResult Read(const OpenFile& file, std::int64_t offset, std::uint8_t* buffer,
                  std::size_t size, std::size_t* got) {
  const ssize_t delivered = SystemReadAt(Descriptor(file), buffer, size, offset);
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
    .open_is_lookup = true,
    .open = Open,
    .open_both = OpenBoth,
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
