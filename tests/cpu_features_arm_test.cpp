// SPDX-License-Identifier: MIT
// The AArch64 feature decoding: which AT_HWCAP bits give which CpuFeature bits, on any host; and
// on an emulated AArch64 core, that detection finds what the emulator gives that core, so that
// the kernels the CRC-32 suite skips there are the ones the core lacks.
#include "cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "crc32.h"

namespace filecrc::testing {
namespace {

// AT_HWCAP bits of the Linux arm64 ABI, spelled out here so that the table reads on any host.
constexpr unsigned long kFp = 1ul << 0, kAsimd = 1ul << 1, kEvtstrm = 1ul << 2, kAes = 1ul << 3,
                        kPmull = 1ul << 4, kSha1 = 1ul << 5, kSha2 = 1ul << 6,
                        kCrc32 = 1ul << 7, kCpuid = 1ul << 11, kSha3 = 1ul << 17,
                        kSm3 = 1ul << 18, kSha512 = 1ul << 21;

TEST(DecodeArmHwcap, GivesTheFeatureOfEachBitAndNoOther) {
  const struct {
    const char* what;
    unsigned long hwcap;
    std::uint32_t features;
  } cases[] = {
      {"nothing", 0, 0},
      {"PMULL alone", kPmull, kCpuArmPmull},
      {"CRC32 alone", kCrc32, kCpuArmCrc32},
      {"SHA3 alone", kSha3, kCpuArmSha3},
      {"the neighbouring bits", kAes | kSha1 | kSha2 | kSm3 | (1ul << 16) | (1ul << 8), 0},
      {"Cortex-A72 with the cryptographic extension",
       kFp | kAsimd | kEvtstrm | kAes | kPmull | kSha1 | kSha2 | kCrc32 | kCpuid,
       kCpuArmPmull | kCpuArmCrc32},
      {"Cortex-A72 without it (Raspberry Pi 4)", kFp | kAsimd | kEvtstrm | kCrc32 | kCpuid,
       kCpuArmCrc32},
      {"Neoverse V1", kFp | kAsimd | kAes | kPmull | kSha2 | kCrc32 | kSha3 | kSha512 | kSm3,
       kCpuArmPmull | kCpuArmCrc32 | kCpuArmSha3},
      {"every bit", ~0ul, kCpuArmPmull | kCpuArmCrc32 | kCpuArmSha3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeArmHwcap(c.hwcap), c.features);
  }
}

// What qemu-user's models of these cores report; the suite's runs set QEMU_CPU to each.
TEST(CpuFeatures, FindsWhatTheEmulatedCoreHas) {
#if !defined(__aarch64__)
  GTEST_SKIP() << "not an AArch64 build";
#else
  const char* core = std::getenv("QEMU_CPU");
  if (core == nullptr) GTEST_SKIP() << "QEMU_CPU is not set: not an emulated core of known features";
  const struct {
    const char* core;
    std::uint32_t features;
    const char* kernels;  // the kernels it runs, best first
  } cores[] = {
      {"max", kCpuArmPmull | kCpuArmCrc32 | kCpuArmSha3, "pmull_eor3 pmull crc32x"},
      {"cortex-a72", kCpuArmPmull | kCpuArmCrc32, "pmull crc32x"},
      {"cortex-a53", kCpuArmPmull | kCpuArmCrc32, "pmull crc32x"},
  };
  for (const auto& c : cores) {
    if (std::strcmp(c.core, core) != 0) continue;
    EXPECT_EQ(CpuFeatures() & (kCpuArmPmull | kCpuArmCrc32 | kCpuArmSha3), c.features);
    std::string runs;
    for (const Crc32Kernel& kernel : Crc32Kernels()) {
      if (kernel.supported() && std::strcmp(kernel.name, "slicing_by_16") != 0 &&
          std::strcmp(kernel.name, "bytewise") != 0) {
        runs += runs.empty() ? kernel.name : std::string(" ") + kernel.name;
      }
    }
    EXPECT_EQ(runs, c.kernels);
    return;
  }
  GTEST_SKIP() << "QEMU_CPU=" << core << " is not a core of this table";
#endif
}

}  // namespace
}  // namespace filecrc::testing
