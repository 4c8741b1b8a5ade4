// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "whole_call_system.h"

namespace filecrc::bench {
namespace {

// Opens, reads and maps through POSIX calls and takes its memory figures from /proc. No File
// object exists: the pointer carries the descriptor plus one, which Descriptor undoes, so
// descriptor 0 stays distinct from the nullptr of a failed open. A nullptr must therefore not be
// passed on, as it would decode to -1. Pages go back through munmap and chunks through free, so
// each block needs the release function of its own kind.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

int Descriptor(File* file) { return static_cast<int>(reinterpret_cast<std::intptr_t>(file)) - 1; }

// A line "Name:   123 kB" of /proc/self/status, in MiB; -1 if absent.
double StatusMib(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    // The colon test stops a name from matching a longer one that it merely begins. strtod skips
    // the blanks and stops before "kB", so 2048 kB gives 2.0.
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      return std::strtod(line.c_str() + length + 1, nullptr) / 1024.0;
    }
  }
  return -1;
}

}  // namespace

PathString ToPathString(const std::string& utf8) {
  PathString path;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    int extra = 0;
    std::uint32_t code = lead;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07u;
    } else if (lead >= 0x80) {
      // What is left here is a continuation byte with no lead before it, or 0xF8 and above.
      return {};
    }
    for (; extra > 0; --extra, ++i) {
      if (i >= utf8.size() || (utf8[i] & 0xC0) != 0x80) return {};
      code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
    }
    // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, which splits into 0xD83D
    // and 0xDE00.
    if (code >= 0x10000) {
      path.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      path.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      path.push_back(static_cast<char16_t>(code));
    }
  }
  return path;
}

CheckFileCrcFunction LoadExport(const std::string& path, std::string* error) {
  // The handle is not closed, because the function pointer returned is valid only while the
  // library stays loaded.
  void* const library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    *error = ::dlerror();
    return nullptr;
  }
  auto* function = reinterpret_cast<CheckFileCrcFunction>(::dlsym(library, "CheckFileCRC_VC"));
  if (function == nullptr) *error = "no CheckFileCRC_VC in " + path;
  return function;
}

File* OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? nullptr : reinterpret_cast<File*>(static_cast<std::intptr_t>(fd) + 1);
}

std::int64_t SizeOf(File* file) {
  struct stat info;
  return ::fstat(Descriptor(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

std::size_t ReadOnce(File* file, std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(Descriptor(file), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal can interrupt the read before any byte arrives; without the retry that would look
    // like the end of the file.
    if (errno != EINTR) return 0;
  }
}

void Close(File* file) { ::close(Descriptor(file)); }

bool PathExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::uint8_t* AllocatePages(std::size_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(pages);
}

void FreePages(std::uint8_t* pages, std::size_t size) { ::munmap(pages, size); }

std::uint8_t* AllocateFreshChunk(std::size_t size) {
  const std::size_t alignment =
      size >= kHugePage ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* memory = nullptr;
  if (::posix_memalign(&memory, alignment, size) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
  // The length is rounded down to whole huge pages, so 5 MiB advises the first 4 MiB. The result
  // is ignored because the chunk is usable without the advice.
  if (size >= kHugePage) ::madvise(memory, size & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  return static_cast<std::uint8_t*>(memory);
}

void FreeFreshChunk(std::uint8_t* chunk, std::size_t) { std::free(chunk); }

Memory ProcessMemory() { return {StatusMib("VmRSS"), StatusMib("VmHWM")}; }

bool ResetPeak() {
  // Writing 5 to clear_refs resets the peak resident set size (VmHWM) to the current one.
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear == nullptr) return false;
  const bool written = std::fputs("5", clear) >= 0;
  // The buffered text may reach the kernel only in fclose, so its result counts too. It stands
  // first so that the stream is closed even when fputs failed.
  return std::fclose(clear) == 0 && written;
}

}  // namespace filecrc::bench
