// SPDX-License-Identifier: MIT
// One file -> the CRC-32 of its whole content, read through one small buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace filecrc {

// Files of this many bytes or more are read in chunks of this length, and before each chunk
// the path must still name the file being read.
inline constexpr std::int64_t CRC_CHUNK_SIZE = 15'000'000;

// The most one read request asks for, and the size of a call's one buffer (a smaller file gets
// a buffer of its own size). Measured on both builds (the Linux library, the 32-bit DLL) from
// 64 KiB to 1 MiB: 128 KiB came closest to the speed of merely reading the files, for large and
// for small ones.
inline constexpr std::size_t CRC_READ_SIZE = std::size_t{128} << 10;

enum class FileCrcStatus {
  kRead,      // the whole content was read; the checksum is valid
  kMissing,   // the file could not be read as it stands, or its path stopped naming it
  kNoMemory,  // the read buffer could not be allocated
};

// Reports failure apart from the checksum, so that no CRC-32 value is mistaken for a failure.
// On kRead, *crc holds the CRC-32 of the file's content and *length (when given) the number of
// bytes fed through the register; otherwise both are left unchanged.
FileCrcStatus GetFileCRC(const PathChar* path, std::uint32_t* crc,
                         std::int64_t* length = nullptr);

}  // namespace filecrc
