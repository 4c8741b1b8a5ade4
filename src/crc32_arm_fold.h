// SPDX-License-Identifier: MIT
// The AArch64 operations of the folding kernel (crc32_fold.h): PMULL on 128-bit NEON registers.
// PMULL multiplies the low 64-bit halves of two registers, PMULL2 the high ones, each into a
// 128-bit product with bit i + j from bits i and j, as PCLMULQDQ does, so the x86 multipliers
// apply unchanged.
//
// Include only from a translation unit compiled for the cryptographic extension (PMULL).
// Everything here has internal linkage, as in crc32_fold.h.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "crc32_fold.h"

namespace filecrc {
namespace fold {
namespace {

// a ^ b ^ c with two EORs, the baseline form. A file compiled for SHA3 gives its own Xor3 with
// one EOR3 instead.
struct TwoEors {
  static uint64x2_t Xor3(uint64x2_t a, uint64x2_t b, uint64x2_t c) {
    return veorq_u64(veorq_u64(a, b), c);
  }
};

// One 128-bit register, its own One (the traits are described in crc32_fold.h). A fold and the
// XOR of the next block are Xors::Xor3 of the two products and the block.
template <class Xors>
struct NeonLane {
  using Vector = uint64x2_t;
  using One = NeonLane;
  static constexpr std::size_t kBytes = 16;

  static Vector Load(const std::uint8_t* p) { return vreinterpretq_u64_u8(vld1q_u8(p)); }
  static Vector LoadUnaligned(const std::uint8_t* p) { return Load(p); }
  static Vector Xor(Vector a, Vector b) { return veorq_u64(a, b); }
  static Vector Halves(std::uint64_t low, std::uint64_t high) {
    return vcombine_u64(vcreate_u64(low), vcreate_u64(high));
  }
  static Vector WithRegister(std::uint32_t reg) { return Halves(reg, 0); }
  static Vector Multipliers(FoldPair pair) { return Halves(pair.for_low_half, pair.for_high_half); }

  static Vector Multiply(std::uint64_t a, std::uint64_t b) {
    return vreinterpretq_u64_p128(vmull_p64(a, b));
  }
  static Vector MultiplyLow(Vector a, Vector b) {
    return Multiply(vgetq_lane_u64(a, 0), vgetq_lane_u64(b, 0));
  }
  static Vector MultiplyHigh(Vector a, Vector b) {
    return vreinterpretq_u64_p128(
        vmull_high_p64(vreinterpretq_p64_u64(a), vreinterpretq_p64_u64(b)));
  }
  static Vector Fold(Vector x, Vector k) { return Xor(MultiplyLow(x, k), MultiplyHigh(x, k)); }
  static Vector FoldAndAdd(Vector x, Vector k, Vector y) {
    return Xors::Xor3(MultiplyLow(x, k), MultiplyHigh(x, k), y);
  }
  static Vector ToLane(Vector x) { return x; }

  // The three steps described beside kLowTo96 in crc32_fold_multipliers.h.
  static std::uint32_t Reduce(Vector x) {
    const std::uint64_t high = vgetq_lane_u64(x, 1);
    const Vector y = Xor(Multiply(vgetq_lane_u64(x, 0), kLowTo96), Halves(high << 32, high >> 32));
    const Vector z = Xor(Multiply(vgetq_lane_u64(y, 0), kLowTo64), y);
    const std::uint64_t z_high = vgetq_lane_u64(z, 1);
    const std::uint64_t quotient =
        vgetq_lane_u64(Multiply(z_high, kBarrettQuotient), 0) & 0xFFFFFFFFu;
    const std::uint64_t product = vgetq_lane_u64(Multiply(quotient, kBarrettPolynomial), 0);
    return static_cast<std::uint32_t>((z_high >> 32) ^ (product >> 32));
  }
};

// Two registers taken as one 32-byte vector, the low one first in the message: four such
// vectors keep eight folds in flight, 128 bytes a step.
template <class Xors>
struct NeonPair {
  using One = NeonLane<Xors>;
  struct Vector {
    uint64x2_t low;
    uint64x2_t high;
  };
  static constexpr std::size_t kBytes = 32;

  static Vector Load(const std::uint8_t* p) { return {One::Load(p), One::Load(p + 16)}; }
  static Vector Xor(Vector a, Vector b) { return {One::Xor(a.low, b.low), One::Xor(a.high, b.high)}; }
  static Vector WithRegister(std::uint32_t reg) { return {One::WithRegister(reg), vdupq_n_u64(0)}; }
  static Vector Multipliers(FoldPair pair) {
    const uint64x2_t k = One::Multipliers(pair);
    return {k, k};
  }
  static Vector Fold(Vector v, Vector k) { return {One::Fold(v.low, k.low), One::Fold(v.high, k.high)}; }
  static Vector FoldAndAdd(Vector v, Vector k, Vector y) {
    return {One::FoldAndAdd(v.low, k.low, y.low), One::FoldAndAdd(v.high, k.high, y.high)};
  }
  // The low register is followed by the high one.
  static uint64x2_t ToLane(Vector v) {
    return One::FoldAndAdd(v.low, One::Multipliers(kFoldAcross<128>), v.high);
  }
};

}  // namespace
}  // namespace fold
}  // namespace filecrc
