// SPDX-License-Identifier: MIT
// An object with the faults scripts/check-kernel-objects.sh must find in a kernel's object: a
// helper outside an unnamed namespace, emitted as a weak symbol in a COMDAT group, beside the
// entry point.
#include <cstddef>
#include <cstdint>

namespace filecrc {

inline std::uint32_t __attribute__((noinline)) SharedHelper(std::uint32_t reg, std::uint8_t byte) {
  return (reg >> 8) ^ byte;
}

std::uint32_t Crc32UpdateFixture(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) reg = SharedHelper(reg, data[i]);
  return reg;
}

}  // namespace filecrc
