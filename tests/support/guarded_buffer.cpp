// SPDX-License-Identifier: MIT
#include "guarded_buffer.h"

#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace filecrc::testing {
namespace {

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Readable and writable pages, or nullptr.
void* MapPages(std::size_t bytes) {
#if defined(_WIN32)
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return region == MAP_FAILED ? nullptr : region;
#endif
}

bool ForbidPage(void* page, std::size_t page_size) {
#if defined(_WIN32)
  DWORD previous = 0;
  return VirtualProtect(page, page_size, PAGE_NOACCESS, &previous) != 0;
#else
  return mprotect(page, page_size, PROT_NONE) == 0;
#endif
}

void UnmapPages(void* region, std::size_t bytes) {
#if defined(_WIN32)
  (void)bytes;
  VirtualFree(region, 0, MEM_RELEASE);
#else
  munmap(region, bytes);
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t size, Guard guard) : size_(size) {
  const std::size_t page = PageSize();
  const std::size_t data_pages = (size + page - 1) / page;
  region_size_ = (data_pages + 1) * page;
  region_ = MapPages(region_size_);
  if (region_ == nullptr) throw std::bad_alloc();
  auto* base = static_cast<std::uint8_t*>(region_);
  std::uint8_t* forbidden = nullptr;
  if (guard == Guard::kAfterEnd) {
    forbidden = base + data_pages * page;
    data_ = forbidden - size;
  } else {
    forbidden = base;
    data_ = base + page;
  }
  if (!ForbidPage(forbidden, page)) {
    UnmapPages(region_, region_size_);
    throw std::bad_alloc();
  }
}

GuardedBuffer::~GuardedBuffer() { UnmapPages(region_, region_size_); }

}  // namespace filecrc::testing
