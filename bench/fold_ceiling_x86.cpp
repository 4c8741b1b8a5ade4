// SPDX-License-Identifier: MIT
// The fold ceiling on x86 (fold_ceiling.h): how fast this CPU can run the instruction mix of a
// folding CRC-32 kernel with nothing else in the way. This is not a CRC: the multipliers are arbitrary, nothing is
// reduced, the result is only kept so that the loop is not optimised away. Each 32 bytes of
// input cost 2 carry-less multiplies and 2 XORs into one accumulator; the accumulators are
// independent, so only the multiplier's throughput and the loads bound the loop.
//
// VPCLMULQDQ on 256-bit accumulators where the CPU has it, PCLMULQDQ on 128-bit ones
// otherwise. 8 accumulators on x86-64; 4 on 32-bit x86, which has 8 vector registers (4
// accumulators, the multiplier and the temporaries fit without spills).
#include "fold_ceiling.h"

#include <immintrin.h>

#include "cpu_features.h"

namespace filecrc::bench {
namespace {

#if defined(__x86_64__)
constexpr int kAccumulators = 8;
#else
constexpr int kAccumulators = 4;
#endif

__attribute__((target("avx2,vpclmulqdq,pclmul"))) std::uint64_t
Ceiling256(const std::uint8_t* data, std::size_t size, int passes) {
  const __m256i k = _mm256_set_epi64x(0x1234567, 0x89abcdef, 0x1234567, 0x89abcdef);
  __m256i acc[kAccumulators];
  for (int i = 0; i < kAccumulators; ++i) acc[i] = _mm256_set1_epi32(i + 1);
  constexpr std::size_t kStep = 32 * kAccumulators;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t at = 0; at + kStep <= size; at += kStep) {
      for (int i = 0; i < kAccumulators; ++i) {
        const __m256i in = _mm256_load_si256(reinterpret_cast<const __m256i*>(data + at + 32 * i));
        acc[i] = _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(acc[i], k, 0x00),
                                                   _mm256_clmulepi64_epi128(acc[i], k, 0x11)),
                                  in);
      }
    }
  }
  __m256i all = acc[0];
  for (int i = 1; i < kAccumulators; ++i) all = _mm256_xor_si256(all, acc[i]);
  const __m128i folded = _mm_xor_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded));
}

__attribute__((target("sse4.1,pclmul"))) std::uint64_t
Ceiling128(const std::uint8_t* data, std::size_t size, int passes) {
  const __m128i k = _mm_set_epi64x(0x1234567, 0x89abcdef);
  __m128i acc[kAccumulators];
  for (int i = 0; i < kAccumulators; ++i) acc[i] = _mm_set1_epi32(i + 1);
  constexpr std::size_t kStep = 16 * kAccumulators;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t at = 0; at + kStep <= size; at += kStep) {
      for (int i = 0; i < kAccumulators; ++i) {
        const __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(data + at + 16 * i));
        acc[i] = _mm_xor_si128(
            _mm_xor_si128(_mm_clmulepi64_si128(acc[i], k, 0x00), _mm_clmulepi64_si128(acc[i], k, 0x11)),
            in);
      }
    }
  }
  __m128i all = acc[0];
  for (int i = 1; i < kAccumulators; ++i) all = _mm_xor_si128(all, acc[i]);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(all));
}

}  // namespace

const char* FoldCeilingName() {
  if (CpuHas(kCpuVpclmulqdq | kCpuAvx2 | kCpuPclmulqdq)) {
    return kAccumulators == 8 ? "VPCLMULQDQ x 8 accumulators" : "VPCLMULQDQ x 4 accumulators";
  }
  if (CpuHas(kCpuPclmulqdq | kCpuSse41)) {
    return kAccumulators == 8 ? "PCLMULQDQ x 8 accumulators" : "PCLMULQDQ x 4 accumulators";
  }
  return nullptr;
}

std::uint64_t FoldCeilingRun(const std::uint8_t* data, std::size_t size, int passes) {
  if (CpuHas(kCpuVpclmulqdq | kCpuAvx2 | kCpuPclmulqdq)) return Ceiling256(data, size, passes);
  return Ceiling128(data, size, passes);
}

}  // namespace filecrc::bench
