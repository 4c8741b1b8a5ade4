// The library's own I/O with zlib's crc32 as the kernel, for comparison.
#include <zlib.h>

#include <algorithm>

#include "crc32.h"

namespace filecrc {

// zlib works on the finished value; the register is its complement.
std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  uLong crc = Crc32Finish(reg);
  while (size > 0) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = crc32(crc, data, part);
    data += part;
    size -= part;
  }
  return Crc32Finish(static_cast<std::uint32_t>(crc));
}

}  // namespace filecrc
