// SPDX-License-Identifier: MIT
// Kernel for AArch64 CPUs with PMULL (the cryptographic extension; Linux reports HWCAP_PMULL):
// the folding kernel of crc32_fold.h on pairs of NEON registers, eight 128-bit folds in flight,
// 128 bytes a step. Meant for cores that issue several PMULL a cycle, where many independent
// folds outrun the serial CRC32 instructions; crc32.cpp says on which cores it is chosen.
// Compiled with -march=armv8-a+crypto for this file only.
#include "crc32_arm_fold.h"

namespace filecrc {

std::uint32_t Crc32UpdatePmull(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return fold::FoldingUpdate<fold::NeonPair<fold::TwoEors>>(reg, data, size);
}

}  // namespace filecrc
