// SPDX-License-Identifier: MIT
#include "crc32.h"

#include <atomic>

#include "cpu_features.h"

namespace filecrc {

std::uint32_t Crc32UpdateBytewise(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    reg = (reg >> 8) ^ CrcTable[(reg ^ data[i]) & 0xFFu];
  }
  return reg;
}

namespace {

bool RunsEverywhere() { return true; }

#if defined(FILECRC_X86_KERNELS)
bool CanRunPclmul() { return CpuHas(kCpuPclmulqdq | kCpuSse41); }
bool CanRunVpclmul() { return CpuHas(kCpuPclmulqdq | kCpuSse41 | kCpuAvx2 | kCpuVpclmulqdq); }
#endif
#if defined(FILECRC_ARM64_KERNELS)
bool CanRunPmullEor3() { return CpuHas(kCpuArmPmull | kCpuArmSha3); }
bool CanRunPmull() { return CpuHas(kCpuArmPmull); }
bool CanRunCrc32x() { return CpuHas(kCpuArmCrc32); }
#endif

constexpr Crc32Kernel kKernels[] = {
#if defined(FILECRC_X86_KERNELS)
    {"vpclmul_avx2", Crc32UpdateVpclmul, CanRunVpclmul},
    {"pclmul_sse41", Crc32UpdatePclmul, CanRunPclmul},
#endif
#if defined(FILECRC_ARM64_KERNELS)
    {"pmull_eor3", Crc32UpdatePmullEor3, CanRunPmullEor3},
    {"pmull", Crc32UpdatePmull, CanRunPmull},
    {"crc32x", Crc32UpdateCrc32x, CanRunCrc32x},
#endif
    {"slicing_by_16", Crc32UpdateSlicing, RunsEverywhere},
};
constexpr std::size_t kKernelCount = sizeof(kKernels) / sizeof(kKernels[0]);

// The first kernel this CPU can run; the last one always can.
const Crc32Kernel& Choose() {
  for (const Crc32Kernel& kernel : kKernels) {
    if (kernel.supported()) return kernel;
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

// 32-bit Windows callers promise a stack aligned to 4 bytes only, and the library's code between
// the export and here keeps whatever alignment it was given; a vector kernel's stack slots need
// 16 bytes (32 for AVX2). The entry realigns once, for whichever kernel runs. (GCC's mingw target
// also takes the stack of a file compiled with -msse as 4-byte aligned and realigns where a
// function needs it, and the kernels spill no vector today: this holds whatever compiler and
// flags build them.) The System V ABI of Linux i386 and x86-64 keeps the stack 16-byte aligned
// at every call.
#if defined(_WIN32) && defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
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
