// SPDX-License-Identifier: MIT
// The x86 operations of the folding kernel (crc32_fold.h): the 128-bit lane of PCLMULQDQ and
// SSE4.1, which the PCLMULQDQ file folds with and the VPCLMULQDQ file reduces with.
//
// Include only from a translation unit compiled for PCLMULQDQ and SSE4.1. Everything here has
// internal linkage, as in crc32_fold.h.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crc32_fold.h"

namespace filecrc {
namespace fold {
namespace {

// The 128-bit vector: one lane, its own One (the traits are described in crc32_fold.h).
struct Lanes128 {
  using Vector = __m128i;
  using One = Lanes128;
  static constexpr std::size_t kBytes = 16;

  static Vector Load(const std::uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  static Vector LoadUnaligned(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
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
  static Vector FoldAndAdd(Vector x, Vector k, Vector y) { return _mm_xor_si128(Fold(x, k), y); }
  static Vector ToLane(Vector x) { return x; }

  // The three steps described beside kLowTo96 in crc32_fold_multipliers.h.
  static std::uint32_t Reduce(Vector x) {
    const __m128i low_to_96 = _mm_set_epi64x(0, static_cast<long long>(kLowTo96));
    const __m128i high_times_x32 = _mm_slli_si128(_mm_srli_si128(x, 8), 4);
    const __m128i y = _mm_xor_si128(_mm_clmulepi64_si128(x, low_to_96, 0x00), high_times_x32);

    const __m128i low_to_64 = _mm_set_epi64x(0, static_cast<long long>(kLowTo64));
    const __m128i z = _mm_xor_si128(_mm_clmulepi64_si128(y, low_to_64, 0x00), y);

    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettPolynomial),
                                           static_cast<long long>(kBarrettQuotient));
    const __m128i quotient =
        _mm_blend_epi16(_mm_clmulepi64_si128(z, barrett, 0x01), _mm_setzero_si128(), 0xFC);
    const __m128i product = _mm_clmulepi64_si128(quotient, barrett, 0x10);
    return static_cast<std::uint32_t>(_mm_extract_epi32(z, 3) ^ _mm_extract_epi32(product, 1));
  }
};

}  // namespace
}  // namespace fold
}  // namespace filecrc
