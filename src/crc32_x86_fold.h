// SPDX-License-Identifier: MIT
// Carry-less multiply folding for the CRC-32 register on x86: the multipliers, derived at
// compile time, and the one folding kernel, a template over the vector width that the PCLMULQDQ
// (128-bit) and VPCLMULQDQ (256-bit) files instantiate.
//
// Include only from a translation unit compiled for PCLMULQDQ and SSE4.1. Everything here has
// internal linkage (an unnamed namespace), so that each instruction-set file keeps its own copy,
// built with its own flags, and no copy compiled for a wider instruction set can stand in for
// another at link time.
//
// The method (after Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction", Intel, 2009), in this file's terms:
// - A 16-byte block loaded little-endian into a 128-bit lane holds message bit t (bit t % 8 of
//   byte t / 8, the order the reflected register consumes them) in lane bit t, as the
//   coefficient of x^(127-t). Its low half H holds x^127..x^64, its high half L x^63..x^0.
//   Any 64-bit half read as an operand likewise holds the coefficient of x^(63-i) in bit i.
// - PCLMULQDQ of two halves a and b yields, read as such a lane, the polynomial a*b*x.
// - Feeding a message M of n bits into the register r yields (r*x^n + M*x^32) mod P, so the
//   register is XORed into the first 32 bits of the first block, and a lane X that is followed
//   by D more bits contributes X*x^D, which is congruent to H*(x^(64+D) mod P) + L*(x^D mod P).
//   Folding replaces a lane by that sum, of degree < 128, and XORs it into the lane D bits on.
// - A vector of several 128-bit lanes folds each lane independently, with the same multipliers
//   in every lane.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crc32.h"

#if defined(__i386__)
// Windows callers promise only 4-byte stack alignment; spilled vectors need 16 or 32.
#define FILECRC_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define FILECRC_ALIGN_STACK
#endif

namespace filecrc {
namespace x86_fold {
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

// The 128-bit vector: one lane. The traits a folding width provides (Lanes256 in
// crc32_vpclmul.cpp is the other):
// - kBytes, the vector's width, and Vector, its type;
// - Load(p) of kBytes bytes at a kBytes-aligned p; Xor(a, b);
// - WithRegister(reg): reg in the low 32 bits, every other bit zero;
// - Multipliers(pair): the pair in every lane; Fold(v, k): each lane of v folded by k;
// - ToLane(v): one 128-bit lane congruent to the message v ends.
struct Lanes128 {
  using Vector = __m128i;
  static constexpr std::size_t kBytes = 16;

  static Vector Load(const std::uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  static Vector Xor(Vector a, Vector b) { return _mm_xor_si128(a, b); }
  static Vector WithRegister(std::uint32_t reg) {
    return _mm_cvtsi32_si128(static_cast<int>(reg));
  }
  static Vector Multipliers(FoldPair pair) {
    return _mm_set_epi64x(static_cast<long long>(pair.for_high_half),
                          static_cast<long long>(pair.for_low_half));
  }
  static Vector Fold(Vector x, Vector k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
  }
  static __m128i ToLane(Vector x) { return x; }
};

// The register after the message ending with lane X: X*x^32 mod P.
inline std::uint32_t Reduce128(__m128i x) {
  // X*x^32 = H*x^96 + L*x^32 is congruent to Y = H*(x^95 mod P)*x + L*x^32, of degree < 96:
  // lane bits 32..127.
  const __m128i low_to_96 = _mm_set_epi64x(0, static_cast<long long>(kLowTo96));
  const __m128i high_times_x32 = _mm_slli_si128(_mm_srli_si128(x, 8), 4);
  const __m128i y = _mm_xor_si128(_mm_clmulepi64_si128(x, low_to_96, 0x00), high_times_x32);

  // Y = A*x^64 + B, A in lane bits 32..63: congruent to Z = A*(x^63 mod P)*x + B, of degree
  // < 64, in the high half.
  const __m128i low_to_64 = _mm_set_epi64x(0, static_cast<long long>(kLowTo64));
  const __m128i z = _mm_xor_si128(_mm_clmulepi64_si128(y, low_to_64, 0x00), y);

  // Barrett: Z = Zh*x^32 + Zl with Zh in lane bits 64..95. The quotient floor(Z / P) is
  // q = floor(Zh * floor(x^64 / P) / x^32), which lands in lane bits 0..31; then
  // Z mod P = Zl ^ (q*P mod x^32), the low 32 bits of q*P landing in lane bits 32..63.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettPolynomial),
                                         static_cast<long long>(kBarrettQuotient));
  const __m128i quotient =
      _mm_blend_epi16(_mm_clmulepi64_si128(z, barrett, 0x01), _mm_setzero_si128(), 0xFC);
  const __m128i product = _mm_clmulepi64_si128(quotient, barrett, 0x10);
  return static_cast<std::uint32_t>(_mm_extract_epi32(z, 3) ^ _mm_extract_epi32(product, 1));
}

// Feeds the rest after lane x: whole 16-byte blocks by folding, the last few bytes by table.
// data need not be aligned.
inline std::uint32_t FinishFrom128(__m128i x, const std::uint8_t* data, std::size_t size) {
  const __m128i k = Lanes128::Multipliers(kFoldAcross<128>);
  for (; size >= 16; data += 16, size -= 16) {
    x = _mm_xor_si128(Lanes128::Fold(x, k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
  }
  return Crc32UpdateSlicing(Reduce128(x), data, size);
}

// The register after data, by table up to the first 16-byte boundary, then one 128-bit lane.
inline std::uint32_t UpdateOneLane(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  const std::size_t head = (0u - reinterpret_cast<std::uintptr_t>(data)) & 15u;
  if (size < head + 16) return Crc32UpdateSlicing(reg, data, size);
  reg = Crc32UpdateSlicing(reg, data, head);
  const __m128i first = Lanes128::Xor(Lanes128::Load(data + head), Lanes128::WithRegister(reg));
  return FinishFrom128(first, data + head + 16, size - head - 16);
}

// The folding kernel for one vector width: four vectors folded 4 * Lanes::kBytes bytes at a
// time, then one vector at a time, then one 128-bit lane and Barrett reduction. Inputs too short
// for four aligned vectors take the single 128-bit lane.
template <typename Lanes>
std::uint32_t FoldingUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  using Vector = typename Lanes::Vector;
  constexpr std::size_t kWidth = Lanes::kBytes;
  constexpr unsigned kBits = 8 * kWidth;

  // Up to kWidth - 1 bytes by table, so that every vector load below is aligned and none
  // splits a cache line.
  const std::size_t head = (0u - reinterpret_cast<std::uintptr_t>(data)) & (kWidth - 1);
  if (size < head + 4 * kWidth) return UpdateOneLane(reg, data, size);
  reg = Crc32UpdateSlicing(reg, data, head);
  data += head;
  size -= head;

  Vector x0 = Lanes::Xor(Lanes::Load(data), Lanes::WithRegister(reg));
  Vector x1 = Lanes::Load(data + kWidth);
  Vector x2 = Lanes::Load(data + 2 * kWidth);
  Vector x3 = Lanes::Load(data + 3 * kWidth);
  data += 4 * kWidth;
  size -= 4 * kWidth;

  const Vector k4 = Lanes::Multipliers(kFoldAcross<4 * kBits>);
  for (; size >= 4 * kWidth; data += 4 * kWidth, size -= 4 * kWidth) {
    x0 = Lanes::Xor(Lanes::Fold(x0, k4), Lanes::Load(data));
    x1 = Lanes::Xor(Lanes::Fold(x1, k4), Lanes::Load(data + kWidth));
    x2 = Lanes::Xor(Lanes::Fold(x2, k4), Lanes::Load(data + 2 * kWidth));
    x3 = Lanes::Xor(Lanes::Fold(x3, k4), Lanes::Load(data + 3 * kWidth));
  }

  // Vector i is followed by 3 - i vectors.
  const Vector k1 = Lanes::Multipliers(kFoldAcross<kBits>);
  const Vector x01 = Lanes::Xor(Lanes::Fold(x0, Lanes::Multipliers(kFoldAcross<3 * kBits>)),
                                Lanes::Fold(x1, Lanes::Multipliers(kFoldAcross<2 * kBits>)));
  const Vector x23 = Lanes::Xor(Lanes::Fold(x2, k1), x3);
  Vector x = Lanes::Xor(x01, x23);

  for (; size >= kWidth; data += kWidth, size -= kWidth) {
    x = Lanes::Xor(Lanes::Fold(x, k1), Lanes::Load(data));
  }
  return FinishFrom128(Lanes::ToLane(x), data, size);
}

}  // namespace
}  // namespace x86_fold
}  // namespace filecrc
