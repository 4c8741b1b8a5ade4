// SPDX-License-Identifier: MIT
// Which CRC-32 kernel runs: the decoding of the CPU's words into feature bits, each kernel's
// own check, and the kernel the dispatcher chose, each against the compiler's CPU detection;
// on an emulated AArch64 core, what the emulator gives that core.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "cpu_decoders.h"
#include "cpu_features.h"
#include "cpu_oracle.h"
#include "crc32.h"
#include "masked_runs.h"

namespace filecrc::testing {
namespace {

// CPUID.1:ECX and CPUID.7:EBX/ECX bits, and XCR0 state bits.
constexpr std::uint32_t kPclmulqdqBit = 1u << 1;
constexpr std::uint32_t kSse41Bit = 1u << 19;
constexpr std::uint32_t kOsxsaveBit = 1u << 27;
constexpr std::uint32_t kAvxBit = 1u << 28;
constexpr std::uint32_t kAvx2Bit = 1u << 5;
constexpr std::uint32_t kVpclmulqdqBit = 1u << 10;
constexpr std::uint64_t kXcr0X87Sse = 0x3;
constexpr std::uint64_t kXcr0X87SseYmm = 0x7;

constexpr std::uint32_t kLeaf1All = kPclmulqdqBit | kSse41Bit | kOsxsaveBit | kAvxBit;
constexpr std::uint32_t kAllX86 = kCpuPclmulqdq | kCpuSse41 | kCpuAvx2 | kCpuVpclmulqdq;
constexpr std::uint32_t kAllArm = kCpuArmPmull | kCpuArmCrc32 | kCpuArmSha3;
constexpr std::uint32_t kAll = kAllX86 | kAllArm | kCpuArmFastPmull;

TEST(X86Decoder, GrantsWhatTheCpuAndTheOsBothAllow) {
  const struct {
    const char* what;
    X86CpuWords words;
    std::uint32_t features;
  } cases[] = {
      {"everything", {7, kLeaf1All, kAvx2Bit, kVpclmulqdqBit, kXcr0X87SseYmm}, kAllX86},
      {"no OSXSAVE: XCR0 cannot be read, so the YMM state is not known to be saved",
       {7, kLeaf1All & ~kOsxsaveBit, kAvx2Bit, kVpclmulqdqBit, kXcr0X87SseYmm},
       kCpuPclmulqdq | kCpuSse41},
      {"AVX, but the OS does not save the YMM state",
       {7, kLeaf1All, kAvx2Bit, kVpclmulqdqBit, kXcr0X87Sse}, kCpuPclmulqdq | kCpuSse41},
      {"YMM state saved, but no AVX", {7, kLeaf1All & ~kAvxBit, kAvx2Bit, kVpclmulqdqBit,
                                       kXcr0X87SseYmm}, kCpuPclmulqdq | kCpuSse41},
      {"PCLMULQDQ without SSE4.1", {7, kPclmulqdqBit, 0, 0, 0}, kCpuPclmulqdq},
      {"SSE4.1 without PCLMULQDQ", {7, kSse41Bit, 0, 0, 0}, kCpuSse41},
      // A CPU answers a leaf above its highest with another leaf's words: never read them.
      {"no leaf 7", {6, kLeaf1All, ~0u, ~0u, kXcr0X87SseYmm}, kCpuPclmulqdq | kCpuSse41},
      {"no leaf 1", {0, ~0u, ~0u, ~0u, ~std::uint64_t{0}}, 0},
      {"VPCLMULQDQ without AVX2", {7, kLeaf1All, 0, kVpclmulqdqBit, kXcr0X87SseYmm},
       kCpuPclmulqdq | kCpuSse41 | kCpuVpclmulqdq},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeX86Features(c.words), c.features);
  }
}

// AT_HWCAP bits of the Linux arm64 ABI, spelled out here so that the table reads on any host.
constexpr unsigned long kFp = 1ul << 0, kAsimd = 1ul << 1, kEvtstrm = 1ul << 2, kAes = 1ul << 3,
                        kPmull = 1ul << 4, kSha1 = 1ul << 5, kSha2 = 1ul << 6,
                        kCrc32 = 1ul << 7, kCpuid = 1ul << 11, kSha3 = 1ul << 17,
                        kSm3 = 1ul << 18, kSha512 = 1ul << 21;

TEST(ArmDecoder, GivesTheFeatureOfEachBitAndNoOther) {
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
       kAllArm},
      {"every bit", ~0ul, kAllArm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeArmHwcap(c.hwcap), c.features);
  }
}

// MIDR_EL1 values: implementer, variant, architecture 0xf, part number, revision.
constexpr std::uint64_t Midr(std::uint32_t implementer, std::uint32_t part) {
  return (std::uint64_t{implementer} << 24) | (0xFu << 16) | (part << 4) | 1u;
}

TEST(ArmDecoder, FastPmullOnlyOnTheListedCores) {
  const struct {
    const char* what;
    std::uint64_t midr;
    std::uint32_t features;
  } cases[] = {
      {"not read", 0, 0},
      {"Neoverse V1", Midr(0x41, 0xd40), kCpuArmFastPmull},
      {"Neoverse V2 (Graviton4)", Midr(0x41, 0xd4f), kCpuArmFastPmull},
      {"Neoverse N2", Midr(0x41, 0xd49), kCpuArmFastPmull},
      {"Cortex-X1", Midr(0x41, 0xd44), kCpuArmFastPmull},
      {"an Apple core, any part", Midr(0x61, 0x023), kCpuArmFastPmull},
      {"Qualcomm Oryon", Midr(0x51, 0x001), kCpuArmFastPmull},
      {"Neoverse N1 (Graviton2): one PMULL pipe", Midr(0x41, 0xd0c), 0},
      {"Cortex-A72", Midr(0x41, 0xd08), 0},
      {"Cortex-A53", Midr(0x41, 0xd03), 0},
      {"Neoverse V1's part number from another implementer", Midr(0x46, 0xd40), 0},
      {"qemu's max core", 0xf0510, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeArmMidr(c.midr), c.features);
  }
}

// What qemu-user's models of these cores report; the suite's runs set QEMU_CPU to each.
TEST(KernelChoice, FindsWhatTheEmulatedCoreHas) {
#if !defined(FILECRC_ARM64_KERNELS)
  GTEST_SKIP() << "not an AArch64 build";
#else
  const char* core = std::getenv("QEMU_CPU");
  if (core == nullptr) GTEST_SKIP() << "QEMU_CPU is not set: not an emulated core of known features";
  const struct {
    const char* core;
    std::uint32_t features;
    const char* kernels;  // the kernels it runs, best first
  } cores[] = {
      {"max", kAllArm, "pmull_eor3 pmull crc32x"},
      {"cortex-a72", kCpuArmPmull | kCpuArmCrc32, "pmull crc32x"},
      {"cortex-a53", kCpuArmPmull | kCpuArmCrc32, "pmull crc32x"},
  };
  for (const auto& c : cores) {
    if (std::strcmp(c.core, core) != 0) continue;
    EXPECT_EQ(CpuFeatures() & kAllArm, c.features);
    std::string runs;
    for (const Crc32Kernel& kernel : Crc32Kernels()) {
      if (kernel.supported() && std::strcmp(kernel.name, "slicing_by_16") != 0) {
        runs += runs.empty() ? kernel.name : std::string(" ") + kernel.name;
      }
    }
    EXPECT_EQ(runs, c.kernels);
    return;
  }
  GTEST_SKIP() << "QEMU_CPU=" << core << " is not a core of this table";
#endif
}

// The features and kernels below are held to the compiler's runtime detection, which shares no
// code with ours.
TEST(KernelChoice, DetectionAgreesWithTheCompilersRuntime) {
  EXPECT_EQ(CpuFeatures(), OracleCpuFeatures());
}

// A kernel runs here if some of this CPU's features make it the best choice.
TEST(KernelChoice, EachKernelIsSupportedExactlyWhereTheCpuHasWhatItNeeds) {
  const std::uint32_t cpu = OracleCpuFeatures();
  for (const Crc32Kernel& kernel : Crc32Kernels()) {
    bool runs = false;
    for (std::uint32_t some = 0; some <= kAll; ++some) {
      if ((some & ~cpu) == 0 && kernel.name == std::string(ExpectedKernel(some))) runs = true;
    }
    EXPECT_EQ(kernel.supported(), runs) << kernel.name;
  }
}

// On a CPU with VPCLMULQDQ and AVX2 whose OS saves the YMM state, this is the VPCLMULQDQ kernel.
TEST(KernelChoice, DispatcherRunsTheBestKernelTheCpuHas) {
  EXPECT_EQ(std::string(Crc32ChosenKernel()), ExpectedKernel(OracleCpuFeatures()))
      << "CPU features 0x" << std::hex << OracleCpuFeatures();
}

// The masked runs step through every kernel of this build: on a CPU with every feature of the
// architecture, or with every one but some that no run takes away (on AArch64 the fast-PMULL
// cores, which put PMULL before the CRC32 instructions, and the others), the kernel of the run
// that takes none and of each masked run after it are, together, the build's kernels.
TEST(MaskedRuns, StepThroughEveryKernelOfTheBuild) {
  std::set<std::string> kernels;
  for (const Crc32Kernel& kernel : Crc32Kernels()) kernels.insert(kernel.name);
  std::uint32_t every = 0;
  std::uint32_t taken = 0;
  for (const CpuFeatureInfo& info : kCpuFeatureTable) {
    if (info.architecture == kMaskedRunArchitecture) every |= info.bit;
  }
  for (const char* name : kMaskedRunFeatures) taken |= FeatureNamed(name, kMaskedRunArchitecture);
  const std::uint32_t kept = every & ~taken;
  bool some_cpu_steps_through_all = false;
  for (std::uint32_t absent = 0; absent <= kept; ++absent) {
    if ((absent & ~kept) != 0) continue;
    std::uint32_t cpu = every & ~absent;
    std::set<std::string> reached = {ExpectedKernel(cpu)};
    for (const char* name : kMaskedRunFeatures) {
      cpu &= ~FeatureNamed(name, kMaskedRunArchitecture);
      reached.insert(ExpectedKernel(cpu));
    }
    if (reached == kernels) some_cpu_steps_through_all = true;
  }
  EXPECT_TRUE(some_cpu_steps_through_all)
      << "tests/masked_runs.cmake leaves a kernel of this build unreached, or never reaches "
         "slicing_by_16: name the feature whose loss reaches it";
}

}  // namespace
}  // namespace filecrc::testing
