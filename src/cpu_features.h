// SPDX-License-Identifier: MIT
// What this CPU and its OS let the CRC-32 kernels use. The only place that asks the CPU.
#pragma once

#include <cstdint>

namespace filecrc {

enum CpuFeature : std::uint32_t {
  kCpuPclmulqdq = 1u << 0,
  kCpuSse41 = 1u << 1,
  kCpuAvx2 = 1u << 2,        // reported only if the OS saves the YMM registers
  kCpuVpclmulqdq = 1u << 3,  // likewise: its 256-bit form needs the YMM state
  kCpuArmPmull = 1u << 4,    // AArch64: PMULL on 64-bit halves (the cryptographic extension)
  kCpuArmCrc32 = 1u << 5,    // AArch64: the CRC32 instructions
  kCpuArmSha3 = 1u << 6,     // AArch64: SHA3, whose EOR3 the folding kernel uses
};

// The CpuFeature bits of an AArch64 Linux AT_HWCAP word (getauxval). Pure, so that it can be
// tested on any host.
std::uint32_t DecodeArmHwcap(unsigned long hwcap);

// The CpuFeature bits of this CPU; none on targets other than x86 and AArch64 Linux. Asked of the CPU on the
// first call and remembered, without locks: racing first calls compute the same value.
std::uint32_t CpuFeatures();

inline bool CpuHas(std::uint32_t features) { return (CpuFeatures() & features) == features; }

}  // namespace filecrc
