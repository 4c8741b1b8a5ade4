// SPDX-License-Identifier: MIT
// The fold ceiling on AArch64 (fold_ceiling.h): the instruction mix of the PMULL folding kernel
// with nothing else in the way. Not a CRC: the multipliers are arbitrary and nothing is reduced.
// Each 16 bytes of input cost PMULL, PMULL2 and 2 EORs into one of 8 independent 128-bit
// accumulators, so only the multiplier's throughput and the loads bound the loop. Compiled with
// -march=armv8-a+crypto for this file only; run only where the CPU has PMULL.
#include <arm_neon.h>

#include "cpu_features.h"
#include "fold_ceiling.h"

namespace filecrc::bench {
namespace {

constexpr int kAccumulators = 8;

uint64x2_t FoldAndAdd(uint64x2_t acc, poly64x2_t k, uint64x2_t in) {
  const poly64x2_t a = vreinterpretq_p64_u64(acc);
  const uint64x2_t low =
      vreinterpretq_u64_p128(vmull_p64(vgetq_lane_p64(a, 0), vgetq_lane_p64(k, 0)));
  const uint64x2_t high = vreinterpretq_u64_p128(vmull_high_p64(a, k));
  return veorq_u64(veorq_u64(low, high), in);
}

}  // namespace

const char* FoldCeilingName() {
  return CpuHas(kCpuArmPmull) ? "PMULL x 8 accumulators" : nullptr;
}

std::uint64_t FoldCeilingRun(const std::uint8_t* data, std::size_t size, int passes) {
  const poly64x2_t k = vreinterpretq_p64_u64(vcombine_u64(vcreate_u64(0x89abcdef), vcreate_u64(0x1234567)));
  uint64x2_t acc[kAccumulators];
  for (int i = 0; i < kAccumulators; ++i) acc[i] = vdupq_n_u64(static_cast<std::uint64_t>(i + 1));
  constexpr std::size_t kStep = 16 * kAccumulators;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::size_t at = 0; at + kStep <= size; at += kStep) {
      for (int i = 0; i < kAccumulators; ++i) {
        acc[i] = FoldAndAdd(acc[i], k, vreinterpretq_u64_u8(vld1q_u8(data + at + 16 * i)));
      }
    }
  }
  uint64x2_t all = acc[0];
  for (int i = 1; i < kAccumulators; ++i) all = veorq_u64(all, acc[i]);
  return vgetq_lane_u64(all, 0) ^ vgetq_lane_u64(all, 1);
}

}  // namespace filecrc::bench
