// The CRC-32 register (CRC-32/ISO-HDLC: reflected polynomial 0xEDB88320, start 0xFFFFFFFF,
// final complement) and the kernel that feeds bytes through it.
//
// Kernels take and return the raw register: no inversion inside, so a caller may carry the
// register across any number of buffers and finish it once after the last byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace filecrc {

inline constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int step = 0; step < 8; ++step) {
      value = (value >> 1) ^ ((value & 1u) ? kCrcPolynomial : 0u);
    }
    table[i] = value;
  }
  return table;
}

// Entry i is the register after the byte i is fed into a zero register. Built into the binary
// at compile time and only ever read.
inline constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

static_assert(CrcTable[0] == 0x00000000u && CrcTable[1] == 0x77073096u &&
              CrcTable[128] == 0xEDB88320u && CrcTable[255] == 0x2D02EF8Du);

constexpr std::uint32_t Crc32Start() { return 0xFFFFFFFFu; }
constexpr std::uint32_t Crc32Finish(std::uint32_t reg) { return ~reg; }

// The reference kernel: one table lookup per byte. Every other kernel must agree with it.
std::uint32_t Crc32UpdateBytewise(std::uint32_t reg, const std::uint8_t* data, std::size_t size);

// The kernel the file checksum uses: the fastest one this CPU can run.
std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size);

}  // namespace filecrc
