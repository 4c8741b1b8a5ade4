// SPDX-License-Identifier: MIT
// Kernel for AArch64 CPUs with PMULL and SHA3 (whose EOR3 XORs three registers at once; Linux
// reports HWCAP_PMULL and HWCAP_SHA3): the PMULL kernel of crc32_pmull.cpp with each fold and
// the XOR of its next block as one EOR3. The step loop then issues 2 PMULL and 1 EOR3 per 16
// bytes instead of 2 PMULL and 2 EOR, a quarter fewer vector instructions: it counts on cores
// with SHA3 and more than one PMULL pipe (Graviton4's Neoverse V2, for one), where the XORs
// compete with the products for the vector pipes. Published figures, not measured here: about
// 54 GiB/s on Graviton4 with PMULL and EOR3 (crc-fast's). Chosen before the plain PMULL kernel
// wherever SHA3 is present, by that count alone: nothing here measures ARM speed. Compiled with
// -march=armv8.2-a+crypto+sha3 for this file only: SHA3 is an extension of ARMv8.2, so a CPU
// that has it runs ARMv8.2 code.
#include "crc32_arm_fold.h"

namespace filecrc {

std::uint32_t Crc32UpdatePmullEor3(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return fold::FoldingUpdate<fold::NeonPair<true>>(reg, data, size);
}

}  // namespace filecrc
