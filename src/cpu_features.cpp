// SPDX-License-Identifier: MIT
#include "cpu_features.h"

#include <atomic>

#if defined(FILECRC_X86_KERNELS)
#include <cpuid.h>
#elif defined(FILECRC_ARM64_KERNELS)
#include <sys/auxv.h>
#endif
#if defined(FILECRC_TEST_CPU_FEATURE_MASK)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace filecrc {

std::uint32_t DecodeX86Features(const X86CpuWords& words) {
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
constexpr unsigned long kHwcapPmull = 1ul << 4;
constexpr unsigned long kHwcapCrc32 = 1ul << 7;
constexpr unsigned long kHwcapCpuid = 1ul << 11;
constexpr unsigned long kHwcapSha3 = 1ul << 17;
#if defined(HWCAP_PMULL) && defined(HWCAP_CRC32) && defined(HWCAP_CPUID) && defined(HWCAP_SHA3)
static_assert(kHwcapPmull == HWCAP_PMULL && kHwcapCrc32 == HWCAP_CRC32 &&
              kHwcapCpuid == HWCAP_CPUID && kHwcapSha3 == HWCAP_SHA3);
#endif

std::uint32_t DecodeArmHwcap(unsigned long hwcap) {
  std::uint32_t features = 0;
  if (hwcap & kHwcapPmull) features |= kCpuArmPmull;
  if (hwcap & kHwcapCrc32) features |= kCpuArmCrc32;
  if (hwcap & kHwcapSha3) features |= kCpuArmSha3;
  return features;
}

namespace {

// MIDR_EL1: implementer in bits 31:24, part number in bits 15:4 (Arm ARM, D17.2.100).
constexpr std::uint32_t kImplementerArm = 0x41;
constexpr std::uint32_t kImplementerQualcomm = 0x51;
constexpr std::uint32_t kImplementerApple = 0x61;
constexpr std::uint32_t kAnyPart = 0x1000;

// The cores on which zlib-ng (arch/arm/arm_features.c, arm_cpu_has_fast_pmull) takes its PMULL
// kernel over the CRC32 instructions: every Apple core; Arm's Cortex-X1, X1C, X2, X3, X4 and
// X925 and Neoverse N2, V1, V2 and V3; Qualcomm's Oryon. libdeflate prefers PMULL on Apple's
// cores only, after its published figures for the M1 (68 GB/s with PMULL against 25.5 GB/s
// with the CRC32 instructions, lib/arm/crc32_impl.h).
constexpr struct {
  std::uint32_t implementer;
  std::uint32_t part;
} kFastPmullCores[] = {
    {kImplementerApple, kAnyPart},
    {kImplementerArm, 0xd44}, {kImplementerArm, 0xd4c}, {kImplementerArm, 0xd48},
    {kImplementerArm, 0xd4e}, {kImplementerArm, 0xd82}, {kImplementerArm, 0xd85},
    {kImplementerArm, 0xd49}, {kImplementerArm, 0xd40}, {kImplementerArm, 0xd4f},
    {kImplementerArm, 0xd8e},
    {kImplementerQualcomm, 0x001},
};

}  // namespace

std::uint32_t DecodeArmMidr(std::uint64_t midr) {
  const std::uint32_t implementer = static_cast<std::uint32_t>(midr >> 24) & 0xFFu;
  const std::uint32_t part = static_cast<std::uint32_t>(midr >> 4) & 0xFFFu;
  for (const auto& core : kFastPmullCores) {
    if (core.implementer == implementer && (core.part == kAnyPart || core.part == part)) {
      return kCpuArmFastPmull;
    }
  }
  return 0;
}

const char* CpuFeatureName(std::uint32_t feature) {
  for (const CpuFeatureInfo& info : kCpuFeatureTable) {
    if (info.bit == feature) return info.name;
  }
  return nullptr;
}

namespace {

// Marks the remembered value as computed, so that a CPU with no features is asked only once.
constexpr std::uint32_t kKnown = 1u << 31;

// Constant-initialized: nothing runs at load time.
std::atomic<std::uint32_t> g_features{0};

#if defined(FILECRC_X86_KERNELS)

X86CpuWords ReadX86Words() {
  X86CpuWords words{};
  // 0 also when the CPUID instruction is missing (i386).
  words.max_leaf = __get_cpuid_max(0, nullptr);
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (words.max_leaf >= 1) {
    __cpuid(1, eax, ebx, ecx, edx);
    words.leaf1_ecx = ecx;
  }
  if (words.max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    words.leaf7_ebx = ebx;
    words.leaf7_ecx = ecx;
  }
  if (words.leaf1_ecx & (1u << 27)) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    words.xcr0 = (static_cast<std::uint64_t>(high) << 32) | low;
  }
  return words;
}

std::uint32_t Detect() { return DecodeX86Features(ReadX86Words()); }

#elif defined(FILECRC_ARM64_KERNELS)

// MIDR_EL1 is readable at EL0 where the kernel emulates the ID registers (HWCAP_CPUID);
// elsewhere the read would trap.
std::uint32_t Detect() {
  const unsigned long hwcap = getauxval(AT_HWCAP);
  std::uint64_t midr = 0;
  if (hwcap & kHwcapCpuid) __asm__ volatile("mrs %0, midr_el1" : "=r"(midr));
  return DecodeArmHwcap(hwcap) | DecodeArmMidr(midr);
}

#else

std::uint32_t Detect() { return 0; }

#endif

#if defined(FILECRC_TEST_CPU_FEATURE_MASK)
std::uint32_t TestMask() {
  const char* list = std::getenv("FILECRC_TEST_DISABLE_CPU_FEATURES");
  std::uint32_t mask = 0;
  while (list != nullptr && *list != '\0') {
    const std::size_t length = std::strcspn(list, ",");
    std::uint32_t named = 0;
    for (const CpuFeatureInfo& info : kCpuFeatureTable) {
      if (std::strlen(info.name) == length && std::strncmp(info.name, list, length) == 0) {
        named = info.bit;
      }
    }
    if (named == 0) {
      std::fprintf(stderr, "FILECRC_TEST_DISABLE_CPU_FEATURES: unknown feature '%.*s'\n",
                   static_cast<int>(length), list);
      std::abort();
    }
    mask |= named;
    list += length;
    if (*list == ',') ++list;
  }
  return mask;
}
#else
constexpr std::uint32_t TestMask() { return 0; }
#endif

}  // namespace

std::uint32_t CpuFeatures() {
  std::uint32_t features = g_features.load(std::memory_order_relaxed);
  if ((features & kKnown) == 0) {
    features = (Detect() & ~TestMask()) | kKnown;
    g_features.store(features, std::memory_order_relaxed);
  }
  return features & ~kKnown;
}

}  // namespace filecrc
