// SPDX-License-Identifier: MIT
// The pure step of the CPU detection: the words each architecture's CPU and OS report, decoded
// into CpuFeature bits. Each architecture has its own words and its own decoder. They are inline
// so that every target has both for its tests to feed any words, and a library holds only the
// decoder that its own detection calls.
#pragma once

#include <cstdint>

#include "cpu_features.h"

namespace filecrc {

// What x86 CPUID and XGETBV report, as read from the CPU. A word the CPU does not have is 0:
// the leaf-7 words when max_leaf < 7, xcr0 when CPUID.1:ECX.OSXSAVE is clear (XGETBV would
// fault), everything when CPUID itself is missing. The decoder does not rely on those zeros.
struct X86CpuWords {
  std::uint32_t max_leaf;   // CPUID.0:EAX, the highest standard leaf
  std::uint32_t leaf1_ecx;  // CPUID.1:ECX
  std::uint32_t leaf7_ebx;  // CPUID.(EAX=7,ECX=0):EBX
  std::uint32_t leaf7_ecx;  // CPUID.(EAX=7,ECX=0):ECX
  std::uint64_t xcr0;       // XCR0: the register state the OS saves on a context switch
};

// The CpuFeature bits those words grant. AVX2 and VPCLMULQDQ only when the OS saves the SSE and
// YMM state (OSXSAVE, AVX, and XCR0 bits 1 and 2); leaf-7 words only when leaf 7 exists.
inline std::uint32_t DecodeX86Features(const X86CpuWords& words) {
  if (words.max_leaf < 1) return 0;
  std::uint32_t features = 0;
  if (words.leaf1_ecx & (1u << 1)) features |= kCpuPclmulqdq;
  if (words.leaf1_ecx & (1u << 19)) features |= kCpuSse41;

  const bool osxsave = (words.leaf1_ecx & (1u << 27)) != 0;
  const bool avx = (words.leaf1_ecx & (1u << 28)) != 0;
  // XCR0 bit 1: SSE state, bit 2: upper halves of the YMM registers.
  const bool ymm_saved = osxsave && avx && (words.xcr0 & 0x6u) == 0x6u;
  if (ymm_saved && words.max_leaf >= 7) {
    if (words.leaf7_ebx & (1u << 5)) features |= kCpuAvx2;
    if (words.leaf7_ecx & (1u << 10)) features |= kCpuVpclmulqdq;
  }
  return features;
}

// The AT_HWCAP bits of the Linux arm64 ABI, fixed there for all time.
inline constexpr unsigned long kHwcapPmull = 1ul << 4;
inline constexpr unsigned long kHwcapCrc32 = 1ul << 7;
inline constexpr unsigned long kHwcapCpuid = 1ul << 11;  // MIDR_EL1 readable at EL0
inline constexpr unsigned long kHwcapSha3 = 1ul << 17;

// The CpuFeature bits of an AArch64 Linux AT_HWCAP word, as getauxval(AT_HWCAP) reads it.
inline std::uint32_t DecodeArmHwcap(unsigned long hwcap) {
  std::uint32_t features = 0;
  if (hwcap & kHwcapPmull) features |= kCpuArmPmull;
  if (hwcap & kHwcapCrc32) features |= kCpuArmCrc32;
  if (hwcap & kHwcapSha3) features |= kCpuArmSha3;
  return features;
}

// MIDR_EL1: implementer in bits 31:24, part number in bits 15:4.
inline constexpr std::uint32_t kImplementerArm = 0x41;
inline constexpr std::uint32_t kImplementerQualcomm = 0x51;
inline constexpr std::uint32_t kImplementerApple = 0x61;
inline constexpr std::uint32_t kAnyPart = 0x1000;

struct CoreId {
  std::uint32_t implementer;
  std::uint32_t part;
};

// The cores on which zlib-ng (arch/arm/arm_features.c, arm_cpu_has_fast_pmull) takes its PMULL
// kernel over the CRC32 instructions: every Apple core; Arm's Cortex-X1, X1C, X2, X3, X4 and
// X925 and Neoverse N2, V1, V2 and V3; Qualcomm's Oryon. libdeflate prefers PMULL on Apple's
// cores only, after its published figures for the M1 (68 GB/s with PMULL against 25.5 GB/s
// with the CRC32 instructions, lib/arm/crc32_impl.h).
inline constexpr CoreId kFastPmullCores[] = {
    {kImplementerApple, kAnyPart},
    {kImplementerArm, 0xd44}, {kImplementerArm, 0xd4c}, {kImplementerArm, 0xd48},
    {kImplementerArm, 0xd4e}, {kImplementerArm, 0xd82}, {kImplementerArm, 0xd85},
    {kImplementerArm, 0xd49}, {kImplementerArm, 0xd40}, {kImplementerArm, 0xd4f},
    {kImplementerArm, 0xd8e},
    {kImplementerQualcomm, 0x001},
};

// kCpuArmFastPmull when MIDR_EL1 names a core of kFastPmullCores; 0 for any other value, 0 (not
// read) included.
inline std::uint32_t DecodeArmMidr(std::uint64_t midr) {
  const std::uint32_t implementer = static_cast<std::uint32_t>(midr >> 24) & 0xFFu;
  const std::uint32_t part = static_cast<std::uint32_t>(midr >> 4) & 0xFFFu;
  for (const CoreId& core : kFastPmullCores) {
    if (core.implementer == implementer && (core.part == kAnyPart || core.part == part)) {
      return kCpuArmFastPmull;
    }
  }
  return 0;
}

}  // namespace filecrc
