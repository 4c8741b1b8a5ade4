// SPDX-License-Identifier: MIT
// Portable kernel for every CPU, including 32-bit ones without SSE2: slicing-by-16. Each
// 16-byte block costs 16 independent table lookups instead of a chain of 16 dependent ones.
#include <array>

#include "crc32.h"

namespace filecrc {
namespace {

constexpr int kSlices = 16;
using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// Entry [k][i] is the register after the byte i followed by k zero bytes is fed into a zero
// register. Feeding a zero byte into register r gives (r >> 8) ^ kCrcTable[r & 0xFF].
constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  tables[0] = kCrcTable;
  for (int k = 1; k < kSlices; ++k) {
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[k - 1][i];
      tables[k][i] = (previous >> 8) ^ kCrcTable[previous & 0xFFu];
    }
  }
  return tables;
}

constexpr SliceTables kSliceTables = MakeSliceTables();

// The register after the bytes 01 00 00 00 00 are fed into a zero register.
static_assert(kSliceTables[4][1] == 0x3D6029B0u);

// Little-endian on every host; compilers turn this into one load where that is the byte order.
inline std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint32_t Crc32UpdateSlicing(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  const auto& t = kSliceTables;
  // Byte j of a block is followed by 15 - j more bytes of the block, hence table 15 - j. Only the
  // first four bytes meet the register, so the other lookups need not wait for it.
  for (; size >= 16; data += 16, size -= 16) {
    const std::uint32_t first = reg ^ Load32(data);
    const std::uint32_t second = Load32(data + 4);
    const std::uint32_t third = Load32(data + 8);
    const std::uint32_t fourth = Load32(data + 12);
    reg = t[15][first & 0xFFu] ^ t[14][(first >> 8) & 0xFFu] ^ t[13][(first >> 16) & 0xFFu] ^
          t[12][first >> 24] ^ t[11][second & 0xFFu] ^ t[10][(second >> 8) & 0xFFu] ^
          t[9][(second >> 16) & 0xFFu] ^ t[8][second >> 24] ^ t[7][third & 0xFFu] ^
          t[6][(third >> 8) & 0xFFu] ^ t[5][(third >> 16) & 0xFFu] ^ t[4][third >> 24] ^
          t[3][fourth & 0xFFu] ^ t[2][(fourth >> 8) & 0xFFu] ^ t[1][(fourth >> 16) & 0xFFu] ^
          t[0][fourth >> 24];
  }
  for (; size > 0; ++data, --size) {
    reg = (reg >> 8) ^ t[0][(reg ^ *data) & 0xFFu];
  }
  return reg;
}

}  // namespace filecrc
