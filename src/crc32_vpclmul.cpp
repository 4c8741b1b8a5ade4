// SPDX-License-Identifier: MIT
// Kernel for x86 CPUs with VPCLMULQDQ and AVX2 (Intel since Ice Lake, AMD since Zen 3) whose
// OS saves the YMM registers: the folding kernel of crc32_fold.h on 256-bit registers of
// two 128-bit lanes, four folded 128 bytes at a time. No AVX-512. Compiled with -mavx2
// -mvpclmulqdq -mpclmul -msse4.1 for this file only.
#include "crc32_x86_fold.h"

namespace filecrc {
namespace fold {
namespace {

// The 256-bit vector: two lanes, the low one first in the message (the traits are described
// in crc32_fold.h).
struct Lanes256 {
  using Vector = __m256i;
  using One = Lanes128;
  static constexpr std::size_t kBytes = 32;

  static Vector Load(const std::uint8_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  static Vector Xor(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
  static Vector WithRegister(std::uint32_t reg) {
    return _mm256_setr_epi32(static_cast<int>(reg), 0, 0, 0, 0, 0, 0, 0);
  }
  static Vector Multipliers(FoldPair pair) {
    return _mm256_set_epi64x(static_cast<long long>(pair.for_high_half),
                             static_cast<long long>(pair.for_low_half),
                             static_cast<long long>(pair.for_high_half),
                             static_cast<long long>(pair.for_low_half));
  }
  static Vector Fold(Vector y, Vector k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00),
                            _mm256_clmulepi64_epi128(y, k, 0x11));
  }
  static Vector FoldAndAdd(Vector y, Vector k, Vector z) { return _mm256_xor_si256(Fold(y, k), z); }
  // The low lane is followed by the high one.
  static __m128i ToLane(Vector y) {
    return _mm_xor_si128(Lanes128::Fold(_mm256_castsi256_si128(y),
                                        Lanes128::Multipliers(kFoldAcross<128>)),
                         _mm256_extracti128_si256(y, 1));
  }
};

}  // namespace
}  // namespace fold

std::uint32_t Crc32UpdateVpclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return fold::FoldingUpdate<fold::Lanes256>(reg, data, size);
}

}  // namespace filecrc
