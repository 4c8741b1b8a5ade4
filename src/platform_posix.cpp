// Linux and other POSIX systems: UTF-16 paths become the UTF-8 byte names the kernel takes.
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform.h"

namespace filecrc::FILECRC_PLATFORM_NAMESPACE {

namespace {

// A File is the descriptor plus one, so that descriptor 0 is not a null File and an open file
// costs no allocation.
File* FromDescriptor(int fd) {
  return reinterpret_cast<File*>(static_cast<std::uintptr_t>(fd) + 1);
}
int Descriptor(File* file) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(file) - 1); }

// A name the kernel can take: UTF-8, zero-terminated, at most PATH_MAX bytes with the zero.
struct NativeName {
  char bytes[PATH_MAX];
};

void PutUtf8(std::uint32_t code_point, char* out, std::size_t* length) {
  auto put = [&](std::uint32_t byte) { out[(*length)++] = static_cast<char>(byte); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

// False for a null path, an unpaired surrogate, and a name longer than the kernel accepts.
bool ToNativeName(const PathChar* path, NativeName* name) {
  if (path == nullptr) return false;
  std::size_t length = 0;
  for (const PathChar* unit = path; *unit != 0; ++unit) {
    std::uint32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      const std::uint32_t low = unit[1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
      ++unit;
    }
    if (length + 4 >= sizeof name->bytes) return false;
    PutUtf8(code_point, name->bytes, &length);
  }
  name->bytes[length] = '\0';
  return true;
}

// A large read buffer is fresh memory for every chunk; backed by 4 KiB pages, filling it costs
// one page fault per 4 KiB, which takes longer than the checksum. Where the system offers
// transparent huge pages on request, a buffer aligned to 2 MiB takes one fault per 2 MiB.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void AskForHugePages(void* memory, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  ::madvise(memory, size & ~(kHugePage - 1), MADV_HUGEPAGE);  // advice only: failure is harmless
#else
  (void)memory;
  (void)size;
#endif
}

}  // namespace

bool FileExists(const PathChar* path) {
  NativeName name;
  struct stat info;
  return ToNativeName(path, &name) && ::stat(name.bytes, &info) == 0;
}

File* OpenForReading(const PathChar* path) {
  NativeName name;
  if (!ToNativeName(path, &name)) return nullptr;
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the descriptor is then
  // refused as not a regular file before anything is read.
  const int fd = ::open(name.bytes, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return FromDescriptor(fd);
}

bool SeekToEnd(File* file) { return ::lseek(Descriptor(file), 0, SEEK_END) >= 0; }

bool SeekTo(File* file, std::int64_t offset) {
  return ::lseek(Descriptor(file), static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::int64_t Tell(File* file) { return ::lseek(Descriptor(file), 0, SEEK_CUR); }

std::size_t Read(File* file, std::uint8_t* buffer, std::size_t size) {
  // The kernel may split one request; keep asking until it is filled or the file ends.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(Descriptor(file), buffer + done, size - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  return done;
}

void Close(File* file) { ::close(Descriptor(file)); }

bool AllocateBuffer(std::size_t size, std::uint8_t** buffer) {
  const std::size_t alignment =
      size >= kHugePage ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* memory = nullptr;
  if (::posix_memalign(&memory, alignment, size) != 0) return false;
  if (size >= kHugePage) AskForHugePages(memory, size);
  *buffer = static_cast<std::uint8_t*>(memory);
  return true;
}

void FreeBuffer(std::uint8_t* buffer) { std::free(buffer); }

}  // namespace filecrc::FILECRC_PLATFORM_NAMESPACE
