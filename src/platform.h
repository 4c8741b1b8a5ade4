// SPDX-License-Identifier: MIT
// The few operations the file checksum needs from the operating system. One definition per
// platform (platform_posix.cpp, platform_win32.cpp); the test build may put a recording,
// fault-injecting layer in front of them (tests/support/seam_platform.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "filecrc.h"

namespace filecrc {

using PathChar = filecrc_path_char;

// What a lookup of a path finds.
enum class Existence {
  kExists,       // the path names something (on Windows: a directory search for it finds an
                 // entry, so a directory or a matching wildcard passes)
  kMissing,      // the system says nothing is there (POSIX: ENOENT, ENOTDIR, ENAMETOOLONG;
                 // Windows: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), or the path cannot
                 // name anything: a null path, one the platform cannot express
  kUnreachable,  // the lookup failed otherwise (no search permission on a directory on the
                 // way, a loop of symbolic links, a device error): something may be there
};

// The caller's cancellation state and type (POSIX threads), as HoldCancellation found them.
struct Cancellation {
  int state;
  int type;
};

// The shipped library defines these in namespace platform. The test build compiles the same
// definitions under another name and defines platform:: as a recording, fault-injecting layer
// that forwards to them.
#ifndef FILECRC_PLATFORM_NAMESPACE
#define FILECRC_PLATFORM_NAMESPACE platform
#endif

namespace FILECRC_PLATFORM_NAMESPACE {

// An open file, owned by exactly one call. Null when opening failed.
struct File;

// Looks the path up without opening anything.
Existence FileExists(const PathChar* path);

// Opens the path for reading only, granting other openers read and write access, and gives the
// file's size at the open in *size (never negative). Returns null when the path does not name a
// regular file that can be read: a directory, a device, a FIFO or socket, a file of one of
// Linux's pseudo-filesystems (none of them opened or waited on), a file without read
// permission, or one held without read sharing.
File* OpenForReading(const PathChar* path, std::int64_t* size);

// True while the path still names the open file. POSIX: the path's file has the open file's
// device and inode, so a path removed, or replaced by another file, fails. Windows: the open
// file can be neither deleted nor renamed (delete sharing is refused), so the path's existence
// is enough.
bool PathNamesFile(const PathChar* path, File* file);

// One read request for at most size bytes at the current position, repeated when a signal
// interrupts it. Returns the number of bytes delivered, which may be fewer than asked; 0 at the
// end of the file; -1 when the system reports a failure.
std::ptrdiff_t Read(File* file, std::uint8_t* buffer, std::size_t size);

void Close(File* file);

// A page-aligned read buffer of exactly size bytes from the runtime heap; a request for zero
// bytes succeeds. Returns false when the heap cannot supply it.
bool AllocateBuffer(std::size_t size, std::uint8_t** buffer);
void FreeBuffer(std::uint8_t* buffer);

// Keeps the calling thread from being cancelled (POSIX threads) until RestoreCancellation, so
// that neither a cancellation point inside a call nor asynchronous cancellation ends the
// thread with a file open or a buffer held: the state is held at disabled and the type at
// deferred. Returns the caller's state and type, which RestoreCancellation puts back; a
// cancellation requested meanwhile then acts at once if the caller's type is asynchronous,
// inside RestoreCancellation, else at the caller's next cancellation point. Nothing on Windows.
Cancellation HoldCancellation();
void RestoreCancellation(Cancellation caller);

}  // namespace FILECRC_PLATFORM_NAMESPACE
}  // namespace filecrc
