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

#include "cpu_decoders.h"

namespace filecrc {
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

static_assert(kHwcapPmull == HWCAP_PMULL && kHwcapCrc32 == HWCAP_CRC32 &&
              kHwcapCpuid == HWCAP_CPUID && kHwcapSha3 == HWCAP_SHA3);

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
