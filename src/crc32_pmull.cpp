// SPDX-License-Identifier: MIT
// Kernel for AArch64 CPUs with PMULL (the cryptographic extension; Linux reports HWCAP_PMULL):
// the folding kernel of crc32_fold.h on pairs of NEON registers, eight 128-bit folds in flight,
// 128 bytes a step. Compiled with -march=armv8-a+crypto for this file only.
//
// For cores that issue several PMULL a cycle (Neoverse V1 and V2, Apple's cores), where folding
// many independent lanes outruns the CRC32 instructions: published figures, not measured here,
// give 67-68 GB/s for a 12-way PMULL loop on Apple M1 against 25.5 GB/s with the CRC32
// instructions alone (libdeflate's). On cores with one PMULL pipe (Neoverse N1, Cortex-A72) the
// crc32x kernel may be as fast or faster; this one is still chosen first where both exist, as
// nothing here measures ARM speed.
#include "crc32_arm_fold.h"

namespace filecrc {

std::uint32_t Crc32UpdatePmull(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return fold::FoldingUpdate<fold::NeonPair<false>>(reg, data, size);
}

}  // namespace filecrc
