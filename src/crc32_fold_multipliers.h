// SPDX-License-Identifier: MIT
// The multipliers of carry-less multiply folding for the CRC-32 register, derived at compile
// time. The same on every instruction set whose 64 x 64 -> 128-bit carry-less multiply (x86
// PCLMULQDQ, AArch64 PMULL) the folding kernel of crc32_fold.h runs on: both give the product of
// bit i and bit j in bit i + j.
//
// The method (after Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction", Intel, 2009), in this file's terms:
// - A 16-byte block loaded little-endian into a 128-bit lane holds message bit t (bit t % 8 of
//   byte t / 8, the order the reflected register consumes them) in lane bit t, as the
//   coefficient of x^(127-t). Its low half H holds x^127..x^64, its high half L x^63..x^0.
//   Any 64-bit half read as an operand likewise holds the coefficient of x^(63-i) in bit i.
// - The carry-less product of two halves a and b yields, read as such a lane, the polynomial
//   a*b*x.
// - Feeding a message M of n bits into the register r yields (r*x^n + M*x^32) mod P, so the
//   register is XORed into the first 32 bits of the first block, and a lane X that is followed
//   by D more bits contributes X*x^D, which is congruent to H*(x^(64+D) mod P) + L*(x^D mod P).
//   Folding replaces a lane by that sum, of degree < 128, and XORs it into the lane D bits on.
// - A vector of several 128-bit lanes folds each lane independently, with the same multipliers
//   in every lane.
//
// Everything here has internal linkage, like the kernels that include it.
#pragma once

#include <cstdint>

#include "crc32.h"

namespace filecrc {
namespace fold {
namespace {

// x^e mod P in the register's reflected form: bit i holds the coefficient of x^(31-i).
// Multiplying by x is one step of the bytewise loop's shift.
constexpr std::uint32_t XPowModP(unsigned e) {
  std::uint32_t value = 0x80000000u;  // x^0
  for (unsigned i = 0; i < e; ++i) value = (value >> 1) ^ ((value & 1u) ? kCrcPolynomial : 0u);
  return value;
}

constexpr std::uint64_t ReverseBits(std::uint64_t value, int width) {
  std::uint64_t reversed = 0;
  for (int i = 0; i < width; ++i) reversed |= ((value >> i) & 1u) << (width - 1 - i);
  return reversed;
}

// P with x^32 in bit 32 and x^0 in bit 0 (the unreflected polynomial).
constexpr std::uint64_t kPolynomialNormal = (std::uint64_t{1} << 32) | ReverseBits(kCrcPolynomial, 32);

// floor(x^64 / P) by long division, unreflected: degree 32.
constexpr std::uint64_t BarrettQuotient() {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
  for (int degree = 64; degree >= 0; --degree) {
    remainder = (remainder << 1) | (degree == 64 ? 1u : 0u);
    if (remainder & (std::uint64_t{1} << 32)) {
      remainder ^= kPolynomialNormal;
      quotient |= std::uint64_t{1} << degree;
    }
  }
  return quotient;
}

// As an operand half, x^31 * (x^e mod P): the product lane of a half a is a*(x^e mod P)*x^32,
// congruent to a*x^(e+32) and of degree < 127.
constexpr std::uint64_t FoldMultiplier(unsigned e) { return std::uint64_t{XPowModP(e)} << 1; }

// As an operand half, x^e mod P itself: the product lane of a half a is a*(x^e mod P)*x,
// congruent to a*x^(e+1) and of degree < 96.
constexpr std::uint64_t LowMultiplier(unsigned e) { return std::uint64_t{XPowModP(e)} << 32; }

// A degree-32 polynomial as an operand half, x^31 * q: bit 0 holds x^32.
constexpr std::uint64_t Reflect33(std::uint64_t normal) { return ReverseBits(normal, 33); }

// The two multipliers that fold a lane across `distance` bits: H by x^(distance+64), L by
// x^distance.
struct FoldPair {
  std::uint64_t for_low_half;
  std::uint64_t for_high_half;
};
constexpr FoldPair FoldAcross(unsigned distance) {
  return {FoldMultiplier(distance + 32), FoldMultiplier(distance - 32)};
}

// Every multiplier the kernels use, bound to constants: derived by the compiler, never at run
// time, whatever the optimization level.
template <unsigned kDistance>
constexpr FoldPair kFoldAcross = FoldAcross(kDistance);
constexpr std::uint64_t kLowTo96 = LowMultiplier(95);
constexpr std::uint64_t kLowTo64 = LowMultiplier(63);
constexpr std::uint64_t kBarrettQuotient = Reflect33(BarrettQuotient());
constexpr std::uint64_t kBarrettPolynomial = Reflect33(kPolynomialNormal);

// The derivation agrees with the multipliers published with the method above.
static_assert(kFoldAcross<512>.for_low_half == 0x154442BD4u &&
              kFoldAcross<512>.for_high_half == 0x1C6E41596u);
static_assert(kFoldAcross<128>.for_low_half == 0x1751997D0u &&
              kFoldAcross<128>.for_high_half == 0x0CCAA009Eu);
static_assert(FoldMultiplier(64) == 0x163CD6124u);
static_assert(kBarrettQuotient == 0x1F7011641u && kBarrettPolynomial == 0x1DB710641u);

// The reduction each instruction set writes with its own operations (Reduce in a lane's traits):
// the register after the message ending with lane X is X*x^32 mod P, found in three steps.
// 1. X*x^32 = H*x^96 + L*x^32 is congruent to Y = H*(x^95 mod P)*x + L*x^32, of degree < 96
//    (lane bits 32..127): the low half times kLowTo96, XOR the high half moved to bits 32..95.
// 2. Y = A*x^64 + B, A in lane bits 32..63, is congruent to Z = A*(x^63 mod P)*x + B, of
//    degree < 64, in the high half: Y's low half times kLowTo64, XOR Y.
// 3. Barrett: Z = Zh*x^32 + Zl with Zh in lane bits 64..95. The quotient floor(Z / P) is
//    q = floor(Zh * floor(x^64 / P) / x^32): the high half times kBarrettQuotient, whose low
//    32 bits are q. Then Z mod P = Zl ^ (q*P mod x^32): q times kBarrettPolynomial, whose lane
//    bits 32..63 XORed with lane bits 96..127 of Z are the register.

}  // namespace
}  // namespace fold
}  // namespace filecrc
