// Kernel for x86 CPUs with VPCLMULQDQ and AVX2 (Intel since Ice Lake, AMD since Zen 3) whose
// OS saves the YMM registers: four 256-bit registers, each two 128-bit lanes, folded 128 bytes
// at a time, then the 128-bit steps of crc32_x86_fold.h. No AVX-512. Compiled with -mavx2
// -mvpclmulqdq -mpclmul -msse4.1 for this file only.
#include "crc32_x86_fold.h"

namespace filecrc {

using namespace x86_fold;

namespace {

// The multipliers for both 128-bit lanes of a 256-bit register.
inline __m256i Multipliers256(FoldPair pair) {
  return _mm256_set_epi64x(static_cast<long long>(pair.for_high_half),
                           static_cast<long long>(pair.for_low_half),
                           static_cast<long long>(pair.for_high_half),
                           static_cast<long long>(pair.for_low_half));
}

inline __m256i Fold256(__m256i y, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00),
                          _mm256_clmulepi64_epi128(y, k, 0x11));
}

inline __m256i Load256(const std::uint8_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

FILECRC_ALIGN_STACK
std::uint32_t Crc32UpdateVpclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  // Up to 31 bytes by table, so that the blocks below are 32-byte aligned and no load splits
  // a cache line.
  const std::size_t head = (0u - reinterpret_cast<std::uintptr_t>(data)) & 31u;
  if (size < head + 128) {
    if (size < head + 16) return Crc32UpdateSlicing(reg, data, size);
    reg = Crc32UpdateSlicing(reg, data, head);
    const __m128i first = _mm_xor_si128(
        _mm_load_si128(reinterpret_cast<const __m128i*>(data + head)),
        _mm_cvtsi32_si128(static_cast<int>(reg)));
    return FinishFrom128(first, data + head + 16, size - head - 16);
  }
  reg = Crc32UpdateSlicing(reg, data, head);
  data += head;
  size -= head;

  // The register enters the low 32 bits; every other bit of the 256-bit value is zero.
  __m256i y0 = _mm256_xor_si256(Load256(data),
                                _mm256_setr_epi32(static_cast<int>(reg), 0, 0, 0, 0, 0, 0, 0));
  __m256i y1 = Load256(data + 32);
  __m256i y2 = Load256(data + 64);
  __m256i y3 = Load256(data + 96);
  data += 128;
  size -= 128;

  const __m256i k4 = Multipliers256(FoldAcross(4 * 256));
  for (; size >= 128; data += 128, size -= 128) {
    y0 = _mm256_xor_si256(Fold256(y0, k4), Load256(data));
    y1 = _mm256_xor_si256(Fold256(y1, k4), Load256(data + 32));
    y2 = _mm256_xor_si256(Fold256(y2, k4), Load256(data + 64));
    y3 = _mm256_xor_si256(Fold256(y3, k4), Load256(data + 96));
  }

  // Register i is followed by 3 - i registers.
  const __m256i y01 = _mm256_xor_si256(Fold256(y0, Multipliers256(FoldAcross(3 * 256))),
                                       Fold256(y1, Multipliers256(FoldAcross(2 * 256))));
  const __m256i y23 = _mm256_xor_si256(Fold256(y2, Multipliers256(FoldAcross(256))), y3);
  __m256i y = _mm256_xor_si256(y01, y23);

  const __m256i k1 = Multipliers256(FoldAcross(256));
  for (; size >= 32; data += 32, size -= 32) y = _mm256_xor_si256(Fold256(y, k1), Load256(data));

  // The low lane is followed by the high one.
  const __m128i x = _mm_xor_si128(
      Fold128(_mm256_castsi256_si128(y), Multipliers128(FoldAcross(128))),
      _mm256_extracti128_si256(y, 1));
  return FinishFrom128(x, data, size);
}

}  // namespace filecrc
