// SPDX-License-Identifier: MIT
#include "cpu_features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace filecrc {
namespace {

// Marks the remembered value as computed, so that a CPU with no features is asked only once.
constexpr std::uint32_t kKnown = 1u << 31;

// Constant-initialized: nothing runs at load time.
std::atomic<std::uint32_t> g_features{0};

#if defined(__x86_64__) || defined(__i386__)

// XCR0, the register state the OS saves on a context switch. Only valid if CPUID reports
// OSXSAVE.
std::uint64_t ReadXcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::uint32_t Detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // On i386 this also checks that the CPUID instruction exists.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;

  std::uint32_t features = 0;
  if (ecx & (1u << 1)) features |= kCpuPclmulqdq;
  if (ecx & (1u << 19)) features |= kCpuSse41;

  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  // XCR0 bit 1: SSE state, bit 2: upper halves of the YMM registers.
  const bool ymm_saved = osxsave && avx && (ReadXcr0() & 0x6u) == 0x6u;

  if (ymm_saved && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    if (ebx & (1u << 5)) features |= kCpuAvx2;
    if (ecx & (1u << 10)) features |= kCpuVpclmulqdq;
  }
  return features;
}

#elif defined(__aarch64__) && defined(__linux__)

std::uint32_t Detect() { return DecodeArmHwcap(getauxval(AT_HWCAP)); }

#else

std::uint32_t Detect() { return 0; }

#endif

// The AT_HWCAP bits of the Linux arm64 ABI, fixed there for all time.
constexpr unsigned long kHwcapPmull = 1ul << 4;
constexpr unsigned long kHwcapCrc32 = 1ul << 7;
constexpr unsigned long kHwcapSha3 = 1ul << 17;
#if defined(HWCAP_PMULL) && defined(HWCAP_CRC32) && defined(HWCAP_SHA3)
static_assert(kHwcapPmull == HWCAP_PMULL && kHwcapCrc32 == HWCAP_CRC32 &&
              kHwcapSha3 == HWCAP_SHA3);
#endif

}  // namespace

std::uint32_t DecodeArmHwcap(unsigned long hwcap) {
  std::uint32_t features = 0;
  if (hwcap & kHwcapPmull) features |= kCpuArmPmull;
  if (hwcap & kHwcapCrc32) features |= kCpuArmCrc32;
  if (hwcap & kHwcapSha3) features |= kCpuArmSha3;
  return features;
}

std::uint32_t CpuFeatures() {
  std::uint32_t features = g_features.load(std::memory_order_relaxed);
  if ((features & kKnown) == 0) {
    features = Detect() | kKnown;
    g_features.store(features, std::memory_order_relaxed);
  }
  return features & ~kKnown;
}

}  // namespace filecrc
