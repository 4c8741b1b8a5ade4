#include "crc32.h"

namespace filecrc {

std::uint32_t Crc32UpdateBytewise(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    reg = (reg >> 8) ^ CrcTable[(reg ^ data[i]) & 0xFFu];
  }
  return reg;
}

std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return Crc32UpdateBytewise(reg, data, size);
}

}  // namespace filecrc
