// SPDX-License-Identifier: MIT
// Which CRC-32 kernel runs: the decoding of the CPU's words into feature bits, each kernel's
// own check, and the kernel the dispatcher chose, each against the compiler's CPU detection.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cpu_features.h"
#include "cpu_oracle.h"
#include "crc32.h"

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
constexpr std::uint32_t kAll = kCpuPclmulqdq | kCpuSse41 | kCpuAvx2 | kCpuVpclmulqdq;

TEST(X86Decoder, GrantsWhatTheCpuAndTheOsBothAllow) {
  const struct {
    const char* what;
    X86CpuWords words;
    std::uint32_t features;
  } cases[] = {
      {"everything", {7, kLeaf1All, kAvx2Bit, kVpclmulqdqBit, kXcr0X87SseYmm}, kAll},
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

}  // namespace
}  // namespace filecrc::testing
