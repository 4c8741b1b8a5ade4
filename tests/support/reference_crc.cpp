// SPDX-License-Identifier: MIT
#include "reference_crc.h"

namespace filecrc::testing {
namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;
constexpr std::uint32_t kOne = 0x80000000u;  // x^0: the reflected order keeps x^0 in bit 31

std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (int degree = 0; degree < 32; ++degree) {
    if ((a >> (31 - degree)) & 1u) product ^= b;
    b = (b >> 1) ^ ((b & 1u) ? kReflectedPolynomial : 0u);  // b times x
  }
  return product;
}

}  // namespace

std::uint32_t FeedZeros(std::uint32_t reg, std::uint64_t count) {
  std::uint32_t power = kOne >> 8;  // x^8: one zero byte
  std::uint32_t factor = kOne;
  for (; count != 0; count >>= 1) {
    if (count & 1u) factor = MultiplyModP(factor, power);
    power = MultiplyModP(power, power);
  }
  return MultiplyModP(reg, factor);
}

}  // namespace filecrc::testing
