// SPDX-License-Identifier: MIT
// One file -> the CRC-32 of its whole content, read through one small buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace filecrc {

// Files of this many bytes or more are read in chunks of this length, and before each chunk,
// and once after the end, the path must still name the file being read.
inline constexpr std::int64_t kCrcChunkSize = 15'000'000;

// The most one read request asks for, and the size of a file's one buffer: kCrcReadSize for a
// file below one chunk (one of fewer bytes gets a buffer of its size plus one), from the heap;
// kCrcChunkedReadSize for a file of one chunk or more, mapped from the system for the call and
// unmapped after it, so that no heap arena of the host's threads keeps it. A fresh mapping's
// pages fault in on first use, on every chunked file, so that a larger one costs more than it
// saves in requests; see docs/benchmarks.md for the sizes measured.
inline constexpr std::size_t kCrcReadSize = std::size_t{128} << 10;
inline constexpr std::size_t kCrcChunkedReadSize = std::size_t{256} << 10;

enum class FileCrcStatus {
  kRead,        // the whole content was read; the checksum is valid
  kMissing,     // the file could not be opened or read in full, or its path stopped naming it
  kNotRegular,  // the path names a directory, device, FIFO, socket or pseudo-file: never read
  kNoMemory,    // the read buffer could not be allocated
};

// Reports failure apart from the checksum, so that no CRC-32 value is mistaken for a failure.
// On kRead, *crc holds the CRC-32 of the file's content and *length (when given) the number of
// bytes fed through the register; otherwise both are left unchanged.
FileCrcStatus GetFileCRC(const Platform& platform, const PathChar* path, std::uint32_t* crc,
                         std::int64_t* length = nullptr);
// ... through this system's platform.
FileCrcStatus GetFileCRC(const PathChar* path, std::uint32_t* crc,
                         std::int64_t* length = nullptr);

// A path as a call's existence test found it. Where the platform's open is its lookup
// (Platform::open_is_lookup) the file was opened then, and stays open for its read.
struct FoundFile {
  SystemResult exists;  // kDone: something is there; kMissing: nothing; else it cannot be told
  bool opened;          // the open was made, and answered open_result
  SystemResult open_result;
  OpenFile file;        // the file, while opened and open_result is kDone
};

// The existence test of one path: its open where that is the lookup, else the lookup alone.
FoundFile FindFile(const Platform& platform, const PathChar* path);

// The existence tests of a call's two paths, the first made before the second, both made before
// this returns: where the open is the lookup, both opens in one request (Platform::open_both),
// so that the second takes what the first found.
void FindFiles(const Platform& platform, const PathChar* first, const PathChar* second,
               FoundFile* first_found, FoundFile* second_found);

// GetFileCRC of a path that FindFile found: its open is taken where it was made, and the file
// is closed before this returns.
FileCrcStatus GetFileCRC(const Platform& platform, const PathChar* path, FoundFile* found,
                         std::uint32_t* crc, std::int64_t* length);

// Closes a file that FindFile opened and that is not to be read.
void ForgetFile(const Platform& platform, FoundFile* found);

// Why one file has no checksum, for a caller that tells its user.
enum class FileCheck {
  kRead,        // the whole content was read; the checksum is valid
  kMissing,     // the path names nothing
  kNotRegular,  // the path names a directory, device, FIFO, socket or pseudo-file: never read
  kUnreadable,  // the file could not be opened or read in full, or its path stopped naming it
  kNoMemory,    // the read buffer could not be allocated
};

// One file as CheckFileCRC_VC takes each of its two: the same existence test, then the same
// open, type check, chunk guard and one buffer as GetFileCRC. On kRead, *crc holds the CRC-32.
FileCheck CheckFile(const PathChar* path, std::uint32_t* crc);
FileCheck CheckFile(const Platform& platform, const PathChar* path, std::uint32_t* crc);

}  // namespace filecrc
