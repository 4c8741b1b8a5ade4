// SPDX-License-Identifier: MIT
#include "crc32.h"

#include <atomic>

#include "cpu_features.h"

namespace filecrc {

std::uint32_t Crc32UpdateBytewise(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    reg = (reg >> 8) ^ kCrcTable[(reg ^ data[i]) & 0xFFu];
  }
  return reg;
}

namespace {

bool Always() { return true; }

#if defined(FILECRC_X86_KERNELS)
bool CanRunPclmul() { return CpuHas(kCpuPclmulqdq | kCpuSse41); }
bool CanRunVpclmul() { return CpuHas(kCpuPclmulqdq | kCpuSse41 | kCpuAvx2 | kCpuVpclmulqdq); }
#endif
#if defined(FILECRC_ARM64_KERNELS)
bool CanRunPmullEor3() { return CpuHas(kCpuArmPmull | kCpuArmSha3); }
bool CanRunPmull() { return CpuHas(kCpuArmPmull); }
bool CanRunCrc32x() { return CpuHas(kCpuArmCrc32); }
// The PMULL kernels fold many independent lanes, and outrun the serial CRC32 instructions only
// on cores that issue several PMULL a cycle. The same choice as zlib-ng and libdeflate: PMULL
// first on the cores known to have fast PMULL (kCpuArmFastPmull, cpu_features.cpp lists them
// and whose figures they rest on), the CRC32 instructions first everywhere else; PMULL still
// before the table where the CRC32 instructions are missing.
bool PmullIsPreferred() { return CpuHas(kCpuArmFastPmull) || !CpuHas(kCpuArmCrc32); }
#endif

constexpr Crc32Kernel kKernels[] = {
#if defined(FILECRC_X86_KERNELS)
    {"vpclmul_avx2", Crc32UpdateVpclmul, CanRunVpclmul, Always},
    {"pclmul_sse41", Crc32UpdatePclmul, CanRunPclmul, Always},
#endif
#if defined(FILECRC_ARM64_KERNELS)
    {"pmull_eor3", Crc32UpdatePmullEor3, CanRunPmullEor3, PmullIsPreferred},
    {"pmull", Crc32UpdatePmull, CanRunPmull, PmullIsPreferred},
    {"crc32x", Crc32UpdateCrc32x, CanRunCrc32x, Always},
#endif
    {"slicing_by_16", Crc32UpdateSlicing, Always, Always},
};
constexpr std::size_t kKernelCount = sizeof(kKernels) / sizeof(kKernels[0]);

// The first kernel this CPU can run and that it is preferred on; the last one always is both.
const Crc32Kernel& Choose() {
  for (const Crc32Kernel& kernel : kKernels) {
    if (kernel.supported() && kernel.preferred()) return kernel;
  }
  return kKernels[kKernelCount - 1];
}

std::uint32_t ChooseAndUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t size);

// Starts as the chooser, a constant: no work at load time. The first call replaces it by the
// chosen kernel; racing first calls choose the same one, so no lock is needed.
std::atomic<Crc32UpdateFn> g_update{ChooseAndUpdate};

std::uint32_t ChooseAndUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  const Crc32UpdateFn chosen = Choose().update;
  g_update.store(chosen, std::memory_order_relaxed);
  return chosen(reg, data, size);
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return g_update.load(std::memory_order_relaxed)(reg, data, size);
}

Crc32KernelList Crc32Kernels() { return {kKernels, kKernelCount}; }

const char* Crc32ChosenKernel() {
  Crc32UpdateFn running = g_update.load(std::memory_order_relaxed);
  if (running == ChooseAndUpdate) {
    running = Choose().update;
    g_update.store(running, std::memory_order_relaxed);
  }
  for (const Crc32Kernel& kernel : kKernels) {
    if (kernel.update == running) return kernel.name;
  }
  return "none";
}

}  // namespace filecrc
