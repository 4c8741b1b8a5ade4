// SPDX-License-Identifier: MIT
// A kernel object with the fault scripts/check-kernel-objects.sh must find: an inline helper of
// external linkage, emitted as a weak definition in a COMDAT group that the linker may choose
// over another object's copy of it.
#include <cstddef>
#include <cstdint>

namespace filecrc {

template <typename T>
__attribute__((noinline)) T SharedHelper(T value) {
  return value * 31u + 7u;
}

std::uint32_t Crc32UpdateFixture(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) reg = SharedHelper<std::uint32_t>(reg ^ data[i]);
  return reg;
}

}  // namespace filecrc
