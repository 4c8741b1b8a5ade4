// The few operations the file checksum needs from the operating system. One definition per
// platform (platform_posix.cpp, platform_win32.cpp); the test build may put a recording,
// fault-injecting layer in front of them (tests/support/seam_platform.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "filecrc.h"

namespace filecrc {

using PathChar = filecrc_path_char;

// The shipped library defines these in namespace platform. The test build compiles the same
// definitions under another name and defines platform:: as a recording, fault-injecting layer
// that forwards to them.
#ifndef FILECRC_PLATFORM_NAMESPACE
#define FILECRC_PLATFORM_NAMESPACE platform
#endif

namespace FILECRC_PLATFORM_NAMESPACE {

// An open file, owned by exactly one call. Null when opening failed.
struct File;

// True when the path names something on the platform (on Windows: a directory search for it
// finds an entry, so a directory or a matching wildcard passes). False for a null path and for
// a path the platform cannot express.
bool FileExists(const PathChar* path);

// Opens the path for reading only, granting other openers read and write access. Returns null
// when the path does not name a regular file that can be read: a directory, a device, a FIFO or
// socket (never blocked on), a file without read permission, or one held without read sharing.
File* OpenForReading(const PathChar* path);

// Moves to the end of the file; then Tell gives its size. False on failure.
bool SeekToEnd(File* file);
// Moves to an absolute offset from the start. False on failure.
bool SeekTo(File* file, std::int64_t offset);
// The current position, or -1 on failure.
std::int64_t Tell(File* file);

// One read request for size bytes at the current position. Returns the number of bytes
// delivered, which is less than size at the end of the file or on a device error.
std::size_t Read(File* file, std::uint8_t* buffer, std::size_t size);

void Close(File* file);

// A page-aligned read buffer of exactly size bytes from the runtime heap; a request for zero
// bytes succeeds. Returns false when the heap cannot supply it.
bool AllocateBuffer(std::size_t size, std::uint8_t** buffer);
void FreeBuffer(std::uint8_t* buffer);

}  // namespace FILECRC_PLATFORM_NAMESPACE
}  // namespace filecrc
