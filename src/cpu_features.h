// SPDX-License-Identifier: MIT
// What this CPU and its OS let the CRC-32 kernels use. The only place that asks the CPU.
//
// Two steps: the raw words are read from the CPU (the only code here that is not pure), then a
// pure function decodes them into CpuFeature bits. Each architecture has its own words and its
// own decoder; the decoders are built on every target, so that tests can feed them any words.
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
  bool masked_run;
};

// Every CpuFeature bit, with the name that the test mask, the tests' oracle and their messages
// use. The masked test runs take the features marked masked_run away one after another,
// cumulatively, in this order within each architecture: each step leaves the dispatcher the
// next kernel of its order on a CPU that has them all. tests/CMakeLists.txt reads the runs from
// this table: keep each row on one line.
inline constexpr CpuFeatureInfo kCpuFeatureTable[] = {
    {kCpuVpclmulqdq, "vpclmulqdq", CpuArchitecture::kX86, true},
    {kCpuPclmulqdq, "pclmulqdq", CpuArchitecture::kX86, true},
    {kCpuSse41, "sse4.1", CpuArchitecture::kX86, false},
    {kCpuAvx2, "avx2", CpuArchitecture::kX86, false},
    {kCpuArmCrc32, "crc32", CpuArchitecture::kArm64, true},
    {kCpuArmSha3, "sha3", CpuArchitecture::kArm64, true},
    {kCpuArmPmull, "pmull", CpuArchitecture::kArm64, true},
    {kCpuArmFastPmull, "fast_pmull", CpuArchitecture::kArm64, false},
};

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
std::uint32_t DecodeX86Features(const X86CpuWords& words);

// The CpuFeature bits of an AArch64 Linux AT_HWCAP word, as getauxval(AT_HWCAP) reads it.
std::uint32_t DecodeArmHwcap(unsigned long hwcap);

// kCpuArmFastPmull when MIDR_EL1 (implementer and part number) names a core known to issue
// PMULL on more than one pipe; 0 for any other value, 0 (not read) included.
std::uint32_t DecodeArmMidr(std::uint64_t midr);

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
// the table.
const char* CpuFeatureName(std::uint32_t feature);

inline bool CpuHas(std::uint32_t features) { return (CpuFeatures() & features) == features; }

}  // namespace filecrc
