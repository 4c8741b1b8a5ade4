// SPDX-License-Identifier: MIT
// What this CPU and its OS let the CRC-32 kernels use. The only place that asks the CPU.
//
// Two steps: the raw words are read from the CPU (cpu_features.cpp, the only code that is not
// pure), then a pure function decodes them into CpuFeature bits (cpu_decoders.h).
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
  kCpuArmFastPmull = 1u << 7,  // AArch64: a core known to issue PMULL on several pipes
};

enum class CpuArchitecture { kX86, kArm64 };

struct CpuFeatureInfo {
  std::uint32_t bit;
  const char* name;
  CpuArchitecture architecture;
};

// Every CpuFeature bit, with the name that the test mask, the tests' oracle, their messages and
// the list of masked test runs (tests/masked_runs.cmake) use.
inline constexpr CpuFeatureInfo kCpuFeatureTable[] = {
    {kCpuVpclmulqdq, "vpclmulqdq", CpuArchitecture::kX86},
    {kCpuPclmulqdq, "pclmulqdq", CpuArchitecture::kX86},
    {kCpuSse41, "sse4.1", CpuArchitecture::kX86},
    {kCpuAvx2, "avx2", CpuArchitecture::kX86},
    {kCpuArmCrc32, "crc32", CpuArchitecture::kArm64},
    {kCpuArmSha3, "sha3", CpuArchitecture::kArm64},
    {kCpuArmPmull, "pmull", CpuArchitecture::kArm64},
    {kCpuArmFastPmull, "fast_pmull", CpuArchitecture::kArm64},
};

// The CpuFeature bits of this CPU; none on targets without decoded words. Asked of the CPU on
// the first call and remembered, without locks: racing first calls compute the same value.
//
// Test builds only (FILECRC_TEST_CPU_FEATURE_MASK defined): the environment variable
// FILECRC_TEST_DISABLE_CPU_FEATURES, a comma-separated list of names of kCpuFeatureTable,
// takes those bits away after decoding, so that the kernel choice can be run as on a CPU
// without them. An unknown name ends the process. The shipped library is built without the
// definition and reads no environment.
std::uint32_t CpuFeatures();

// The name kCpuFeatureTable gives a CpuFeature bit; nullptr for a value that is not one bit of
// the table. For tests and messages; inline, so that only the programs that call it hold it.
inline const char* CpuFeatureName(std::uint32_t feature) {
  for (const CpuFeatureInfo& info : kCpuFeatureTable) {
    if (info.bit == feature) return info.name;
  }
  return nullptr;
}

inline bool CpuHas(std::uint32_t features) { return (CpuFeatures() & features) == features; }

}  // namespace filecrc
