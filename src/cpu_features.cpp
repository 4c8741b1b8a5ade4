// SPDX-License-Identifier: MIT
#include "cpu_features.h"

#include <atomic>

#if defined(FILECRC_X86_KERNELS)
#include <cpuid.h>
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

const char* CpuFeatureName(std::uint32_t feature) {
  switch (feature) {
    case kCpuPclmulqdq: return "pclmulqdq";
    case kCpuSse41: return "sse4.1";
    case kCpuAvx2: return "avx2";
    case kCpuVpclmulqdq: return "vpclmulqdq";
    default: return nullptr;
  }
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
    for (std::uint32_t bit = 1; bit != kKnown; bit <<= 1) {
      const char* name = CpuFeatureName(bit);
      if (name != nullptr && std::strlen(name) == length && std::strncmp(name, list, length) == 0) {
        named = bit;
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
