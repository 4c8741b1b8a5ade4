// SPDX-License-Identifier: MIT
#include "file_crc.h"

#include "crc32.h"

namespace filecrc {
namespace {

// A view of the call's one buffer.
struct Buffer {
  std::uint8_t* bytes;
  std::size_t size;
};

// Feeds the next length bytes of the file through the register, in read requests of at most
// the buffer's size. kMissing when the file ends or fails before them.
FileCrcStatus ReadSpan(platform::File* file, std::int64_t length, Buffer buffer,
                       std::uint32_t* reg) {
  while (length > 0) {
    const std::size_t wanted =
        length < static_cast<std::int64_t>(buffer.size) ? static_cast<std::size_t>(length)
                                                         : buffer.size;
    const std::ptrdiff_t got = platform::Read(file, buffer.bytes, wanted);
    if (got <= 0) return FileCrcStatus::kMissing;
    *reg = Crc32Update(*reg, buffer.bytes, static_cast<std::size_t>(got));
    length -= got;
  }
  return FileCrcStatus::kRead;
}

// The file as it stands is exactly its size at the open: after the last byte, one more request
// finds the end. (A file in /proc reports size 0 and has content; a file may grow meanwhile.)
bool EndsHere(platform::File* file) {
  std::uint8_t byte;
  return platform::Read(file, &byte, 1) == 0;
}

// Chunk k covers [k * CRC_CHUNK_SIZE, min((k + 1) * CRC_CHUNK_SIZE, size)); before each, and
// once more after the end was found, the path must still name the open file, so that a path
// removed or replaced during a long read, its last chunk included, is a failure. A file below
// one chunk gets no such test.
FileCrcStatus ReadWhole(const PathChar* path, platform::File* file, std::int64_t size,
                        Buffer buffer, std::uint32_t* reg) {
  if (size < CRC_CHUNK_SIZE) {
    const FileCrcStatus status = ReadSpan(file, size, buffer, reg);
    if (status != FileCrcStatus::kRead) return status;
    return EndsHere(file) ? FileCrcStatus::kRead : FileCrcStatus::kMissing;
  }
  for (std::int64_t offset = 0; offset < size; offset += CRC_CHUNK_SIZE) {
    if (!platform::PathNamesFile(path, file)) return FileCrcStatus::kMissing;
    const std::int64_t remaining = size - offset;
    const FileCrcStatus status =
        ReadSpan(file, remaining < CRC_CHUNK_SIZE ? remaining : CRC_CHUNK_SIZE, buffer, reg);
    if (status != FileCrcStatus::kRead) return status;
  }
  return EndsHere(file) && platform::PathNamesFile(path, file) ? FileCrcStatus::kRead
                                                               : FileCrcStatus::kMissing;
}

FileCrcStatus ReadOpenFile(const PathChar* path, platform::File* file, std::int64_t size,
                           std::uint32_t* crc, std::int64_t* length) {
  Buffer buffer{nullptr, size < static_cast<std::int64_t>(CRC_READ_SIZE)
                             ? static_cast<std::size_t>(size)
                             : CRC_READ_SIZE};
  if (!platform::AllocateBuffer(buffer.size, &buffer.bytes)) return FileCrcStatus::kNoMemory;
  std::uint32_t reg = Crc32Start();
  const FileCrcStatus status = ReadWhole(path, file, size, buffer, &reg);
  platform::FreeBuffer(buffer.bytes);
  if (status == FileCrcStatus::kRead) {
    *crc = Crc32Finish(reg);
    // A file read to its end holds exactly its size at the open (EndsHere).
    if (length != nullptr) *length = size;
  }
  return status;
}

}  // namespace

FileCrcStatus GetFileCRC(const PathChar* path, std::uint32_t* crc, std::int64_t* length) {
  std::int64_t size = 0;
  platform::File* file = platform::OpenForReading(path, &size);
  if (file == nullptr) return FileCrcStatus::kMissing;
  const FileCrcStatus status = ReadOpenFile(path, file, size, crc, length);
  platform::Close(file);
  return status;
}

}  // namespace filecrc
