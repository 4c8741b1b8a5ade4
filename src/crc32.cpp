// SPDX-License-Identifier: MIT
#include "crc32.h"

#include <atomic>

#include "cpu_features.h"

namespace filecrc {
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

// Null until the first call chooses: constant-initialized, so no work at load time. Racing first
// calls choose the same kernel, so no lock is needed.
std::atomic<Crc32UpdateFn> g_update{nullptr};

}  // namespace

Crc32KernelList Crc32Kernels() { return {kKernels, kKernelCount}; }

namespace {

// The first kernel of the list that this CPU can run and is preferred on; the last one always
// is both.
const Crc32Kernel& Choose() {
  for (const Crc32Kernel& kernel : Crc32Kernels()) {
    if (kernel.supported() && kernel.preferred()) return kernel;
  }
  return kKernels[kKernelCount - 1];
}

}  // namespace

Crc32UpdateFn Crc32ChosenUpdate() {
  Crc32UpdateFn chosen = g_update.load(std::memory_order_relaxed);
  if (chosen == nullptr) {
    chosen = Choose().update;
    g_update.store(chosen, std::memory_order_relaxed);
  }
  return chosen;
}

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
  return Crc32ChosenUpdate()(reg, data, size);
}

}  // namespace filecrc
