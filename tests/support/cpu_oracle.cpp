// SPDX-License-Identifier: MIT
#include "cpu_oracle.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(FILECRC_ARM64_KERNELS)
#include <sys/auxv.h>
#endif

#include "cpu_decoders.h"
#include "cpu_features.h"
#include "masked_runs.h"  // holds the masked runs to the feature table in every test build

namespace filecrc::testing {

std::uint32_t OracleCpuFeatures() {
  std::uint32_t features = 0;
#if defined(FILECRC_X86_KERNELS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("pclmul")) features |= kCpuPclmulqdq;
  if (__builtin_cpu_supports("sse4.1")) features |= kCpuSse41;
  // The runtime reports both only where the OS saves the YMM state.
  if (__builtin_cpu_supports("avx2")) features |= kCpuAvx2;
  if (__builtin_cpu_supports("vpclmulqdq")) features |= kCpuVpclmulqdq;
#elif defined(FILECRC_ARM64_KERNELS)
  // GCC before 14 has no such detection on AArch64: the kernel's word, read with the C
  // library's own names for its bits.
  const unsigned long hwcap = getauxval(AT_HWCAP);
  if (hwcap & HWCAP_PMULL) features |= kCpuArmPmull;
  if (hwcap & HWCAP_CRC32) features |= kCpuArmCrc32;
  if (hwcap & HWCAP_SHA3) features |= kCpuArmSha3;
  // Which cores have fast PMULL is the library's table (its decoder has a suite of its own);
  // the word it decodes is read here.
  if (hwcap & HWCAP_CPUID) {
    std::uint64_t midr = 0;
    __asm__ volatile("mrs %0, midr_el1" : "=r"(midr));
    features |= DecodeArmMidr(midr);
  }
#endif
  return features;
}

const char* ExpectedKernel(std::uint32_t features) {
  const auto has = [features](std::uint32_t needed) { return (features & needed) == needed; };
#if defined(FILECRC_X86_KERNELS)
  if (has(kCpuVpclmulqdq | kCpuAvx2 | kCpuPclmulqdq | kCpuSse41)) return "vpclmul_avx2";
  if (has(kCpuPclmulqdq | kCpuSse41)) return "pclmul_sse41";
#endif
#if defined(FILECRC_ARM64_KERNELS)
  // PMULL before the CRC32 instructions only on a core with fast PMULL, or without CRC32.
  const bool pmull_first = has(kCpuArmFastPmull) || !has(kCpuArmCrc32);
  if (pmull_first && has(kCpuArmPmull | kCpuArmSha3)) return "pmull_eor3";
  if (pmull_first && has(kCpuArmPmull)) return "pmull";
  if (has(kCpuArmCrc32)) return "crc32x";
#endif
  static_cast<void>(has);
  return "slicing_by_16";
}

std::vector<std::uint32_t> MaskedFeaturesOfThisRun() {
  std::vector<std::uint32_t> features;
  const char* list = std::getenv("FILECRC_TEST_DISABLE_CPU_FEATURES");
  if (list == nullptr) return features;
  std::string rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string name = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    std::uint32_t bit = 0;
    for (const CpuFeatureInfo& known : kCpuFeatureTable) {
      if (name == known.name) bit = known.bit;
    }
    if (bit == 0) ADD_FAILURE() << "FILECRC_TEST_DISABLE_CPU_FEATURES names '" << name << "'";
    features.push_back(bit);
  }
  return features;
}

std::uint32_t MaskOfThisRun() {
  std::uint32_t mask = 0;
  for (const std::uint32_t bit : MaskedFeaturesOfThisRun()) mask |= bit;
  return mask;
}

std::string WhyThisMaskedRunIsSkipped() {
  const std::vector<std::uint32_t> masked = MaskedFeaturesOfThisRun();
  if (masked.empty()) return "";
  const std::uint32_t cpu = OracleCpuFeatures();
  std::uint32_t before = 0;
  for (std::size_t i = 0; i + 1 < masked.size(); ++i) before |= masked[i];
  const char* kernel = ExpectedKernel(cpu & ~before);
  if (kernel != ExpectedKernel(cpu & ~(before | masked.back()))) return "";
  const char* name = CpuFeatureName(masked.back());
  return std::string("this CPU (or this build) lacks ") + (name != nullptr ? name : "?") +
         " or what its kernel also needs: without it the test copy runs " + kernel +
         ", as in the run before this one";
}

}  // namespace filecrc::testing
