// SPDX-License-Identifier: MIT
// Kernel for AArch64 CPUs with the CRC32 instructions (ARMv8.1 and later, optional in ARMv8.0;
// Linux reports HWCAP_CRC32): crc32x feeds 8 bytes into the register and computes exactly this
// register's polynomial. One crc32x depends on the one before it, so a single stream runs at
// the instruction's latency; three independent streams over three consecutive blocks keep one
// in flight each cycle on cores that issue one a cycle with a latency of up to three, and are
// combined at the end of each step. The method for cores with one PMULL pipe or none; crc32.cpp
// says on which cores it is chosen. Compiled with -march=armv8-a+crc for this file only.
#include <arm_acle.h>

#include <array>
#include <cstring>

#include "crc32.h"

namespace filecrc {
namespace {

constexpr int kStreams = 3;

// The register after `bytes` zero bytes are fed into reg.
constexpr std::uint32_t AfterZeroBytes(std::uint32_t reg, std::size_t bytes) {
  for (std::size_t i = 0; i < 8 * bytes; ++i) reg = (reg >> 1) ^ ((reg & 1u) ? kCrcPolynomial : 0u);
  return reg;
}

// Entry [k][b] is the register b << 8k after `bytes` zero bytes. Feeding zeros is linear in the
// register, so the register r after them is the XOR of the four entries of r's bytes.
using ShiftTables = std::array<std::array<std::uint32_t, 256>, 4>;
constexpr ShiftTables MakeShiftTables(std::size_t bytes) {
  std::array<std::uint32_t, 32> single_bits{};
  for (int i = 0; i < 32; ++i) single_bits[i] = AfterZeroBytes(std::uint32_t{1} << i, bytes);
  ShiftTables tables{};
  for (int k = 0; k < 4; ++k) {
    for (int b = 0; b < 256; ++b) {
      std::uint32_t value = 0;
      for (int j = 0; j < 8; ++j) {
        if (b & (1 << j)) value ^= single_bits[8 * k + j];
      }
      tables[k][b] = value;
    }
  }
  return tables;
}

// One zero byte is one step of the bytewise loop: table 0 of a one-byte shift is kCrcTable.
constexpr bool ShiftsLikeTheTable() {
  const ShiftTables one = MakeShiftTables(1);
  for (int b = 0; b < 256; ++b) {
    if (one[0][b] != kCrcTable[b]) return false;
  }
  return true;
}
static_assert(ShiftsLikeTheTable());

// Derived by the compiler for each block size the kernel uses.
template <std::size_t kBytes>
constexpr ShiftTables kShiftBy = MakeShiftTables(kBytes);

inline std::uint32_t Shift(const ShiftTables& t, std::uint32_t reg) {
  return t[0][reg & 0xFFu] ^ t[1][(reg >> 8) & 0xFFu] ^ t[2][(reg >> 16) & 0xFFu] ^ t[3][reg >> 24];
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The register after kStreams consecutive blocks of kBlock bytes at data. The first block
// continues reg; the others start from zero, and the register after blocks A and B is
// Shift(register after A, |B|) ^ (B fed into a zero register).
template <std::size_t kBlock>
std::uint32_t UpdateStreams(std::uint32_t reg, const std::uint8_t* data) {
  static_assert(kStreams == 3 && kBlock % 8 == 0);
  std::uint32_t a = reg;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  for (std::size_t i = 0; i < kBlock; i += 8) {
    a = __crc32d(a, Load64(data + i));
    b = __crc32d(b, Load64(data + kBlock + i));
    c = __crc32d(c, Load64(data + 2 * kBlock + i));
  }
  const ShiftTables& shift = kShiftBy<kBlock>;
  return Shift(shift, Shift(shift, a) ^ b) ^ c;
}

}  // namespace

// 3 KiB steps while they last, then 192-byte steps, so that at most 191 bytes go one stream.
std::uint32_t Crc32UpdateCrc32x(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kLarge = 1024;
  constexpr std::size_t kSmall = 64;
  for (; size >= kStreams * kLarge; data += kStreams * kLarge, size -= kStreams * kLarge) {
    reg = UpdateStreams<kLarge>(reg, data);
  }
  for (; size >= kStreams * kSmall; data += kStreams * kSmall, size -= kStreams * kSmall) {
    reg = UpdateStreams<kSmall>(reg, data);
  }
  for (; size >= 8; data += 8, size -= 8) reg = __crc32d(reg, Load64(data));
  for (; size > 0; ++data, --size) reg = __crc32b(reg, *data);
  return reg;
}

}  // namespace filecrc
