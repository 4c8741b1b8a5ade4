// Windows: the directory search for the existence test, the C runtime's wide-path streams for
// reading, and the runtime heap for buffers. Paths go to the system exactly as the host gave
// them, so relative paths, drive paths, UNC paths and \\?\ long paths all work as they do for
// the system itself.
#include <io.h>
#include <malloc.h>
#include <share.h>
#include <windows.h>

#include <cstdio>

#include "platform.h"

namespace filecrc::FILECRC_PLATFORM_NAMESPACE {

namespace {

// A File is the runtime's stream; nothing else is kept per open file.
std::FILE* Stream(File* file) { return reinterpret_cast<std::FILE*>(file); }

// The page size of every Windows system on x86.
constexpr std::size_t kPageSize = 4096;

// Only regular disk files are read: a device (NUL, CON, COM1) or a pipe is refused before any
// read request can block on it or deliver bytes that are not file content. (The runtime opens no
// directory: it asks the system for a file, which refuses directories.)
bool IsDiskFile(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace

bool FileExists(const PathChar* path) {
  if (path == nullptr) return false;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

File* OpenForReading(const PathChar* path) {
  if (path == nullptr) return nullptr;
  // _SH_DENYNO grants other openers read and write access but not deletion, so the path stays
  // put for as long as the file is being read.
  std::FILE* stream = ::_wfsopen(path, L"rb", _SH_DENYNO);
  if (stream == nullptr) return nullptr;
  // Unbuffered: each read request goes straight from the file into the caller's buffer, and
  // the stream allocates no buffer of its own beside the one the checksum holds.
  if (!IsDiskFile(stream) || std::setvbuf(stream, nullptr, _IONBF, 0) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  return reinterpret_cast<File*>(stream);
}

bool SeekToEnd(File* file) { return ::_fseeki64(Stream(file), 0, SEEK_END) == 0; }

bool SeekTo(File* file, std::int64_t offset) {
  return ::_fseeki64(Stream(file), offset, SEEK_SET) == 0;
}

std::int64_t Tell(File* file) { return ::_ftelli64(Stream(file)); }

std::size_t Read(File* file, std::uint8_t* buffer, std::size_t size) {
  return std::fread(buffer, 1, size, Stream(file));
}

void Close(File* file) { std::fclose(Stream(file)); }

bool AllocateBuffer(std::size_t size, std::uint8_t** buffer) {
  void* memory = ::_aligned_malloc(size, kPageSize);
  // A runtime may answer a zero-byte request with null; the buffer of an empty file is never
  // read into, so one byte serves.
  if (memory == nullptr && size == 0) memory = ::_aligned_malloc(1, kPageSize);
  if (memory == nullptr) return false;
  *buffer = static_cast<std::uint8_t*>(memory);
  return true;
}

void FreeBuffer(std::uint8_t* buffer) { ::_aligned_free(buffer); }

}  // namespace filecrc::FILECRC_PLATFORM_NAMESPACE
