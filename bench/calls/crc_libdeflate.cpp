// The library's own I/O with libdeflate's crc32 as the kernel, for comparison.
#include <libdeflate.h>

#include "crc32.h"

namespace filecrc {

// libdeflate works on the finished value; the register is its complement.
std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return Crc32Finish(libdeflate_crc32(Crc32Finish(reg), data, size));
}

}  // namespace filecrc
