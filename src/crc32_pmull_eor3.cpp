// SPDX-License-Identifier: MIT
// Kernel for AArch64 CPUs with PMULL and SHA3 (Linux reports HWCAP_PMULL and HWCAP_SHA3): the
// PMULL kernel of crc32_pmull.cpp with each fold and the XOR of its next block as one EOR3, the
// three-way XOR of SHA3. A step then issues 2 PMULL and 1 EOR3 per 16 bytes instead of 2 PMULL
// and 2 EOR: a quarter fewer vector instructions, which counts where the XORs compete with the
// products for the vector pipes. Compiled with -march=armv8.2-a+crypto+sha3 for this file only:
// SHA3 is an extension of ARMv8.2, so a CPU that has it runs ARMv8.2 code.
#include "crc32_arm_fold.h"

namespace filecrc {
namespace fold {
namespace {

struct Eor3 {
  static uint64x2_t Xor3(uint64x2_t a, uint64x2_t b, uint64x2_t c) { return veor3q_u64(a, b, c); }
};

}  // namespace
}  // namespace fold

std::uint32_t Crc32UpdatePmullEor3(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return fold::FoldingUpdate<fold::NeonPair<fold::Eor3>>(reg, data, size);
}

}  // namespace filecrc
