// One file -> the CRC-32 of its whole content, read through at most one buffer at a time.
#pragma once

#include <cstdint>

#include "platform.h"

namespace filecrc {

// Files of this many bytes or more are read in chunks of this length; smaller files in one
// buffer of their own size.
inline constexpr std::int64_t CRC_CHUNK_SIZE = 15'000'000;

enum class FileCrcStatus {
  kRead,      // the whole content was read; the checksum is valid
  kMissing,   // the file could not be read in full, or its path vanished between chunks
  kNoMemory,  // a read buffer could not be allocated
};

// Reports failure apart from the checksum, so that no CRC-32 value is mistaken for a failure.
// On kRead, *crc holds the CRC-32 of the file's content; otherwise *crc is left unchanged.
FileCrcStatus GetFileCRC(const PathChar* path, std::uint32_t* crc);

}  // namespace filecrc
