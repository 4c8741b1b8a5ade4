// SPDX-License-Identifier: MIT
// The operating-system calls the file checksum makes, as one table of plain functions. Each
// entry makes its request once: none waits out a signal or asks again for the rest of a read
// (retry.h and file_crc.cpp do that for every system alike). One table per system, chosen at
// build time (platform_posix.cpp, platform_win32.cpp); a test hands the checksum another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filecrc.h"

namespace filecrc {

using PathChar = filecrc_path_char;

// How one request to the system ended.
enum class SystemResult {
  kDone,         // served
  kInterrupted,  // a signal ended it before it was served (POSIX EINTR): make it again
  kMissing,      // the path names nothing (POSIX: ENOENT, ENOTDIR, ENAMETOOLONG; Windows:
                 // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND), or cannot name anything: a null
                 // path, one the platform cannot express; for a read: the file ended
  kNotRegular,   // the path names what is never opened: a directory, a device, a FIFO or
                 // socket, a file of one of Linux's pseudo-file systems
  kFailed,       // anything else: no permission, a loop of links, a device error, a sharing
                 // violation; something may be there
};

// Which file an open file or a path names: POSIX device and inode; Windows volume serial
// number and file index.
struct FileIdentity {
  std::uint64_t volume;
  std::uint64_t index;
};

// A file open for reading, owned by exactly one call.
struct OpenFile {
  std::intptr_t handle;   // the system's descriptor or handle
  std::int64_t size;      // the size at the open, never negative
  FileIdentity identity;  // taken at the open when asked for, else {0, 0}
};

// What a names_file request must establish.
enum class PathCheck {
  kBeforeRead,  // more of the file is still to be read: the path reaches the open file
  kAfterEnd,    // the file was read to its end: the path names the file read, by its whole
                // identity
};

// The caller's cancellation state and type (POSIX threads), as hold_cancellation found them.
struct Cancellation {
  int state;
  int type;
};

struct Platform {
  // Looks the path up without opening anything. kDone when something is there (on Windows a
  // directory search finds an entry, so a directory or a matching wildcard passes).
  SystemResult (*lookup)(const PathChar* path);

  // Whether open answers kMissing for exactly the paths that lookup does, and kDone or
  // kNotRegular only for paths that lookup finds (POSIX: the same ENOENT, ENOTDIR and
  // ENAMETOOLONG), so that a call's existence test may be its open, the file kept open for its
  // read; lookup then serves only where the open cannot tell (no permission, no descriptor
  // left). False where the lookup passes what the open refuses (Windows' directory search).
  bool open_is_lookup;

  // Opens a regular file for reading only, granting other openers read and write access, and
  // takes its size; its identity too when the size is identity_from bytes or more (where the
  // identity costs a query of its own, a file whose path is never checked does not pay it).
  // Whatever is not a regular file is kNotRegular and is neither opened nor waited on; on kDone
  // *file is filled, otherwise nothing is left open.
  SystemResult (*open)(const PathChar* path, std::int64_t identity_from, OpenFile* file);

  // Where open_is_lookup: the opens of one call's two paths, paths[0] before paths[1], each as
  // open makes it, its result in results[i] and, on kDone, its file in files[i]. The second open
  // may take what the first found (a device found to hold content, a directory both paths lie in,
  // a descriptor table), all of it dropped before this returns: nothing is kept between calls.
  void (*open_both)(const PathChar* const paths[2], std::int64_t identity_from, OpenFile files[2],
                    SystemResult results[2]);

  // kDone while the path still names the open file, as check asks; kMissing once it names
  // nothing or another file. Asked only of a file whose identity the open took.
  SystemResult (*names_file)(const PathChar* path, const OpenFile& file, PathCheck check);

  // One read request for at most size bytes from offset: *got bytes delivered, which may be
  // fewer than asked, 0 at the end of the file. A file's reads come in order, the first from 0
  // and each from where the one before ended, so that a platform may read at its own position
  // in the file (Windows) or at the offset whatever its position (POSIX, whose open may leave
  // the position at the end).
  SystemResult (*read)(const OpenFile& file, std::int64_t offset, std::uint8_t* buffer,
                       std::size_t size, std::size_t* got);

  void (*close)(const OpenFile& file);

  // A page-aligned buffer of exactly size bytes from the heap; a request for zero bytes
  // succeeds. Null when the heap cannot supply it.
  std::uint8_t* (*allocate)(std::size_t size);
  void (*free)(std::uint8_t* buffer);

  // A buffer of size bytes mapped from the system and given back to it whole by unmap, so that
  // no heap keeps it after the call. Null when the system cannot supply it.
  std::uint8_t* (*map)(std::size_t size);
  void (*unmap)(std::uint8_t* buffer, std::size_t size);

  // Keeps the calling thread from being cancelled (POSIX threads) until restore_cancellation,
  // so that neither a cancellation point inside a call nor asynchronous cancellation ends the
  // thread with a file open or a buffer held: the state is held at disabled and the type at
  // deferred. Returns the caller's state and type, which restore_cancellation puts back; a
  // cancellation requested meanwhile then acts at once if the caller's type is asynchronous,
  // inside restore_cancellation, else at the caller's next cancellation point. Nothing on
  // Windows.
  Cancellation (*hold_cancellation)();
  void (*restore_cancellation)(Cancellation caller);
};

// This system's table.
extern const Platform kSystemPlatform;

}  // namespace filecrc
