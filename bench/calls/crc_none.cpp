// The read-only pass: the library's own I/O (the same buffers, one read each) with no checksum,
// the floor a whole call is measured against.
#include "crc32.h"

namespace filecrc {

std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t*, std::size_t) { return reg; }

}  // namespace filecrc
