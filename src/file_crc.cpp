// SPDX-License-Identifier: MIT
#include "file_crc.h"

#include "crc32.h"
#include "retry.h"

namespace filecrc {
namespace {

// The call's one buffer: mapped from the system when it is the chunked size, so that the
// host's heap keeps nothing of it after the call, else from the heap.
struct Buffer {
  std::uint8_t* bytes;
  std::size_t size;
  bool mapped;
};

bool Acquire(const Platform& platform, Buffer* buffer) {
  buffer->bytes = buffer->mapped ? platform.map(buffer->size) : platform.allocate(buffer->size);
  return buffer->bytes != nullptr;
}

void Release(const Platform& platform, const Buffer& buffer) {
  if (buffer.mapped) {
    platform.unmap(buffer.bytes, buffer.size);
  } else {
    platform.free(buffer.bytes);
  }
}

// One read request from offset, made again while a signal interrupts it: the bytes delivered,
// 0 at the end, -1 on failure.
std::ptrdiff_t ReadOnce(const Platform& platform, const OpenFile& file, std::int64_t offset,
                        const Buffer& buffer, std::size_t wanted) {
  std::size_t got = 0;
  const SystemResult result =
      Retrying([&] { return platform.read(file, offset, buffer.bytes, wanted, &got); });
  return result == SystemResult::kDone ? static_cast<std::ptrdiff_t>(got) : -1;
}

// Feeds the length bytes from *offset through the register, in read requests of at most
// the buffer's size; a request that delivers fewer bytes is followed by one for the rest.
// kMissing when the file ends or fails before them.
//
// When last is set these are the file's final bytes, and the file must end after them. Where
// the buffer has room, the final request asks for one byte more than remains: a regular file
// delivers fewer bytes than asked only at its end, so a request that delivers exactly what
// remains has found the end, and one that delivers the extra byte shows a file longer than its
// size at the open (a file in /proc reports size 0 and has content; a file may grow meanwhile).
// Without room, one more request after the last byte must find the end.
FileCrcStatus ReadSpan(const Platform& platform, const OpenFile& file, std::int64_t* offset,
                       std::int64_t length, bool last, const Buffer& buffer, std::uint32_t* reg) {
  const auto room = static_cast<std::int64_t>(buffer.size);
  while (length > 0 || last) {
    const bool probe = last && length < room;
    const std::size_t wanted = probe          ? static_cast<std::size_t>(length) + 1
                               : length < room ? static_cast<std::size_t>(length)
                                               : buffer.size;
    const std::ptrdiff_t got = ReadOnce(platform, file, *offset, buffer, wanted);
    if (got < 0 || (got == 0 && length > 0) || got > length) return FileCrcStatus::kMissing;
    *reg = Crc32Update(*reg, buffer.bytes, static_cast<std::size_t>(got));
    length -= got;
    *offset += got;
    if (probe && length == 0 && static_cast<std::size_t>(got) < wanted) break;
  }
  return FileCrcStatus::kRead;
}

bool StillNamesFile(const Platform& platform, const PathChar* path, const OpenFile& file,
                    PathCheck check) {
  return Retrying([&] { return platform.names_file(path, file, check); }) == SystemResult::kDone;
}

// Chunk k covers [k * kCrcChunkSize, min((k + 1) * kCrcChunkSize, size)); before each, and
// once more after the end was found, the path must still name the open file, so that a path
// removed or replaced during a long read, its last chunk included, is a failure. A file below
// one chunk gets no such test.
FileCrcStatus ReadWhole(const Platform& platform, const PathChar* path, const OpenFile& file,
                        const Buffer& buffer, std::uint32_t* reg) {
  const std::int64_t size = file.size;
  std::int64_t offset = 0;
  if (size < kCrcChunkSize) return ReadSpan(platform, file, &offset, size, true, buffer, reg);
  while (offset < size) {
    if (!StillNamesFile(platform, path, file, PathCheck::kBeforeRead)) {
      return FileCrcStatus::kMissing;
    }
    const std::int64_t remaining = size - offset;
    const bool last = remaining <= kCrcChunkSize;
    const FileCrcStatus status =
        ReadSpan(platform, file, &offset, last ? remaining : kCrcChunkSize, last, buffer, reg);
    if (status != FileCrcStatus::kRead) return status;
  }
  return StillNamesFile(platform, path, file, PathCheck::kAfterEnd) ? FileCrcStatus::kRead
                                                                     : FileCrcStatus::kMissing;
}

FileCrcStatus ReadOpenFile(const Platform& platform, const PathChar* path, const OpenFile& file,
                           std::uint32_t* crc, std::int64_t* length) {
  const std::int64_t size = file.size;
  // One byte more than a small file's size, so that its one request also finds the end.
  const bool chunked = size >= kCrcChunkSize;
  const bool small = size < static_cast<std::int64_t>(kCrcReadSize);
  Buffer buffer{nullptr,
                chunked ? kCrcChunkedReadSize
                : small ? static_cast<std::size_t>(size) + 1
                        : kCrcReadSize,
                chunked};
  if (!Acquire(platform, &buffer)) return FileCrcStatus::kNoMemory;
  std::uint32_t reg = Crc32Start();
  const FileCrcStatus status = ReadWhole(platform, path, file, buffer, &reg);
  Release(platform, buffer);
  if (status == FileCrcStatus::kRead) {
    *crc = Crc32Finish(reg);
    // A file read to its end holds exactly its size at the open (ReadSpan).
    if (length != nullptr) *length = size;
  }
  return status;
}

// Only a chunked file's path is checked (ReadWhole), so only its identity is asked for.
SystemResult OpenForReading(const Platform& platform, const PathChar* path, OpenFile* file) {
  return Retrying([&] { return platform.open(path, kCrcChunkSize, file); });
}

// The checksum of the file an open answered for; the file is closed before this returns.
FileCrcStatus ReadOpened(const Platform& platform, const PathChar* path, SystemResult opened,
                         const OpenFile& file, std::uint32_t* crc, std::int64_t* length) {
  switch (opened) {
    case SystemResult::kDone: break;
    case SystemResult::kNotRegular: return FileCrcStatus::kNotRegular;
    default: return FileCrcStatus::kMissing;
  }
  const FileCrcStatus status = ReadOpenFile(platform, path, file, crc, length);
  platform.close(file);
  return status;
}

// The existence test that an open made, its answer in found: an interrupted open is made again;
// where the open cannot tell, the lookup does.
void SettleFound(const Platform& platform, const PathChar* path, FoundFile* found) {
  found->opened = true;
  if (found->open_result == SystemResult::kInterrupted) {
    found->open_result = OpenForReading(platform, path, &found->file);
  }
  switch (found->open_result) {
    case SystemResult::kDone:
    case SystemResult::kNotRegular: found->exists = SystemResult::kDone; return;
    case SystemResult::kMissing: found->exists = SystemResult::kMissing; return;
    default: break;
  }
  found->exists = Retrying([&] { return platform.lookup(path); });
}

constexpr FoundFile kNotFound{SystemResult::kFailed, false, SystemResult::kFailed, {}};

}  // namespace

FoundFile FindFile(const Platform& platform, const PathChar* path) {
  FoundFile found = kNotFound;
  if (!platform.open_is_lookup) {
    found.exists = Retrying([&] { return platform.lookup(path); });
    return found;
  }
  found.open_result = OpenForReading(platform, path, &found.file);
  SettleFound(platform, path, &found);
  return found;
}

void FindFiles(const Platform& platform, const PathChar* first, const PathChar* second,
               FoundFile* first_found, FoundFile* second_found) {
  if (!platform.open_is_lookup) {
    *first_found = FindFile(platform, first);
    *second_found = FindFile(platform, second);
    return;
  }
  const PathChar* const paths[2] = {first, second};
  OpenFile files[2] = {};
  SystemResult results[2] = {SystemResult::kFailed, SystemResult::kFailed};
  platform.open_both(paths, kCrcChunkSize, files, results);
  *first_found = {SystemResult::kFailed, false, results[0], files[0]};
  *second_found = {SystemResult::kFailed, false, results[1], files[1]};
  SettleFound(platform, first, first_found);
  SettleFound(platform, second, second_found);
}

FileCrcStatus GetFileCRC(const Platform& platform, const PathChar* path, std::uint32_t* crc,
                         std::int64_t* length) {
  OpenFile file{};
  const SystemResult opened = OpenForReading(platform, path, &file);
  return ReadOpened(platform, path, opened, file, crc, length);
}

FileCrcStatus GetFileCRC(const Platform& platform, const PathChar* path, FoundFile* found,
                         std::uint32_t* crc, std::int64_t* length) {
  if (!found->opened) return GetFileCRC(platform, path, crc, length);
  found->opened = false;
  return ReadOpened(platform, path, found->open_result, found->file, crc, length);
}

void ForgetFile(const Platform& platform, FoundFile* found) {
  if (found->opened && found->open_result == SystemResult::kDone) platform.close(found->file);
  found->opened = false;
}

FileCrcStatus GetFileCRC(const PathChar* path, std::uint32_t* crc, std::int64_t* length) {
  return GetFileCRC(kSystemPlatform, path, crc, length);
}

FileCheck CheckFile(const Platform& platform, const PathChar* path, std::uint32_t* crc) {
  FoundFile found = FindFile(platform, path);
  switch (found.exists) {
    case SystemResult::kDone: break;
    case SystemResult::kMissing: return FileCheck::kMissing;
    default: ForgetFile(platform, &found); return FileCheck::kUnreadable;
  }
  switch (GetFileCRC(platform, path, &found, crc, nullptr)) {
    case FileCrcStatus::kRead: return FileCheck::kRead;
    case FileCrcStatus::kNoMemory: return FileCheck::kNoMemory;
    case FileCrcStatus::kNotRegular: return FileCheck::kNotRegular;
    case FileCrcStatus::kMissing: break;
  }
  return FileCheck::kUnreadable;
}

FileCheck CheckFile(const PathChar* path, std::uint32_t* crc) {
  return CheckFile(kSystemPlatform, path, crc);
}

}  // namespace filecrc
