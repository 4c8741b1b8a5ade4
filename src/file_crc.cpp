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
//
// When last is set these are the file's final bytes, and the file must end after them. Where
// the buffer has room, the final request asks for one byte more than remains: a regular file
// delivers fewer bytes than asked only at its end, so a request that delivers exactly what
// remains has found the end, and one that delivers the extra byte shows a file longer than its
// size at the open (a file in /proc reports size 0 and has content; a file may grow meanwhile).
// Without room, one more request after the last byte must find the end.
FileCrcStatus ReadSpan(platform::File* file, std::int64_t length, bool last, Buffer buffer,
                       std::uint32_t* reg) {
  while (length > 0 || last) {
    const bool probe = last && length < static_cast<std::int64_t>(buffer.size);
    const std::size_t wanted = probe ? static_cast<std::size_t>(length) + 1
                               : length < static_cast<std::int64_t>(buffer.size)
                                   ? static_cast<std::size_t>(length)
                                   : buffer.size;
    const std::ptrdiff_t got = platform::Read(file, buffer.bytes, wanted);
    if (got < 0 || (got == 0 && length > 0) || got > length) return FileCrcStatus::kMissing;
    *reg = Crc32Update(*reg, buffer.bytes, static_cast<std::size_t>(got));
    length -= got;
    if (probe && length == 0 && static_cast<std::size_t>(got) < wanted) break;
  }
  return FileCrcStatus::kRead;
}

// Chunk k covers [k * CRC_CHUNK_SIZE, min((k + 1) * CRC_CHUNK_SIZE, size)); before each, and
// once more after the end was found, the path must still name the open file, so that a path
// removed or replaced during a long read, its last chunk included, is a failure. A file below
// one chunk gets no such test.
FileCrcStatus ReadWhole(const PathChar* path, platform::File* file, std::int64_t size,
                        Buffer buffer, std::uint32_t* reg) {
  if (size < CRC_CHUNK_SIZE) return ReadSpan(file, size, true, buffer, reg);
  for (std::int64_t offset = 0; offset < size; offset += CRC_CHUNK_SIZE) {
    if (!platform::PathNamesFile(path, file)) return FileCrcStatus::kMissing;
    const std::int64_t remaining = size - offset;
    const bool last = remaining <= CRC_CHUNK_SIZE;
    const FileCrcStatus status =
        ReadSpan(file, last ? remaining : CRC_CHUNK_SIZE, last, buffer, reg);
    if (status != FileCrcStatus::kRead) return status;
  }
  return platform::PathNamesFile(path, file) ? FileCrcStatus::kRead : FileCrcStatus::kMissing;
}

FileCrcStatus ReadOpenFile(const PathChar* path, platform::File* file, std::int64_t size,
                           std::uint32_t* crc, std::int64_t* length) {
  // One byte more than a small file's size, so that its one request also finds the end.
  Buffer buffer{nullptr, size >= CRC_CHUNK_SIZE ? CRC_CHUNKED_READ_SIZE
                         : size < static_cast<std::int64_t>(CRC_READ_SIZE)
                             ? static_cast<std::size_t>(size) + 1
                             : CRC_READ_SIZE};
  if (!platform::AllocateBuffer(buffer.size, &buffer.bytes)) return FileCrcStatus::kNoMemory;
  std::uint32_t reg = Crc32Start();
  const FileCrcStatus status = ReadWhole(path, file, size, buffer, &reg);
  platform::FreeBuffer(buffer.bytes);
  if (status == FileCrcStatus::kRead) {
    *crc = Crc32Finish(reg);
    // A file read to its end holds exactly its size at the open (ReadSpan).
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

FileCheck CheckFile(const PathChar* path, std::uint32_t* crc) {
  switch (platform::FileExists(path)) {
    case Existence::kExists: break;
    case Existence::kMissing: return FileCheck::kMissing;
    case Existence::kUnreachable: return FileCheck::kUnreadable;
  }
  switch (GetFileCRC(path, crc)) {
    case FileCrcStatus::kRead: return FileCheck::kRead;
    case FileCrcStatus::kNoMemory: return FileCheck::kNoMemory;
    case FileCrcStatus::kMissing: break;
  }
  return FileCheck::kUnreadable;
}

}  // namespace filecrc
