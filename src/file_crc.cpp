#include "file_crc.h"

#include "crc32.h"

namespace filecrc {
namespace {

// Reads exactly size bytes at the current position into a buffer of its own and feeds them
// through the register. The buffer lives only for this read.
FileCrcStatus ReadIntoRegister(platform::File* file, std::size_t size, std::uint32_t* reg) {
  std::uint8_t* buffer = nullptr;
  if (!platform::AllocateBuffer(size, &buffer)) return FileCrcStatus::kNoMemory;
  const bool complete = platform::Read(file, buffer, size) == size;
  if (complete) *reg = Crc32Update(*reg, buffer, size);
  platform::FreeBuffer(buffer);
  return complete ? FileCrcStatus::kRead : FileCrcStatus::kMissing;
}

// Chunk k covers [k * CRC_CHUNK_SIZE, min((k + 1) * CRC_CHUNK_SIZE, size)). The path is looked
// up again before every chunk, so that a path that vanishes during a long read is a failure.
FileCrcStatus ReadInChunks(const PathChar* path, platform::File* file, std::int64_t size,
                           std::uint32_t* reg) {
  for (std::int64_t offset = 0; offset < size; offset += CRC_CHUNK_SIZE) {
    if (!platform::FileExists(path)) return FileCrcStatus::kMissing;
    if (!platform::SeekTo(file, offset)) return FileCrcStatus::kMissing;
    const std::int64_t remaining = size - offset;
    const auto length =
        static_cast<std::size_t>(remaining < CRC_CHUNK_SIZE ? remaining : CRC_CHUNK_SIZE);
    const FileCrcStatus status = ReadIntoRegister(file, length, reg);
    if (status != FileCrcStatus::kRead) return status;
  }
  return FileCrcStatus::kRead;
}

FileCrcStatus ReadOpenFile(const PathChar* path, platform::File* file, std::uint32_t* crc) {
  if (!platform::SeekToEnd(file)) return FileCrcStatus::kMissing;
  const std::int64_t size = platform::Tell(file);
  if (size < 0 || !platform::SeekTo(file, 0)) return FileCrcStatus::kMissing;

  std::uint32_t reg = Crc32Start();
  const FileCrcStatus status =
      size < CRC_CHUNK_SIZE ? ReadIntoRegister(file, static_cast<std::size_t>(size), &reg)
                            : ReadInChunks(path, file, size, &reg);
  if (status == FileCrcStatus::kRead) *crc = Crc32Finish(reg);
  return status;
}

}  // namespace

FileCrcStatus GetFileCRC(const PathChar* path, std::uint32_t* crc) {
  platform::File* file = platform::OpenForReading(path);
  if (file == nullptr) return FileCrcStatus::kMissing;
  const FileCrcStatus status = ReadOpenFile(path, file, crc);
  platform::Close(file);
  return status;
}

}  // namespace filecrc
