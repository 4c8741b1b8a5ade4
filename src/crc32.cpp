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

#if defined(__x86_64__) || defined(__i386__)
bool CanRunPclmul() { return CpuHas(kCpuPclmulqdq | kCpuSse41); }
bool CanRunVpclmul() { return CpuHas(kCpuPclmulqdq | kCpuSse41 | kCpuAvx2 | kCpuVpclmulqdq); }
#endif
#if defined(__aarch64__)
bool CanRunPmullEor3() { return CpuHas(kCpuArmPmull | kCpuArmSha3); }
bool CanRunPmull() { return CpuHas(kCpuArmPmull); }
bool CanRunCrc32x() { return CpuHas(kCpuArmCrc32); }
#endif

constexpr Crc32Kernel kKernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    {"vpclmul_avx2", Crc32UpdateVpclmul, CanRunVpclmul},
    {"pclmul_sse41", Crc32UpdatePclmul, CanRunPclmul},
#endif
#if defined(__aarch64__)
    {"pmull_eor3", Crc32UpdatePmullEor3, CanRunPmullEor3},
    {"pmull", Crc32UpdatePmull, CanRunPmull},
    {"crc32x", Crc32UpdateCrc32x, CanRunCrc32x},
#endif
    {"slicing_by_16", Crc32UpdateSlicing, RunsEverywhere},
    {"bytewise", Crc32UpdateBytewise, RunsEverywhere},
};

#if defined(FILECRC_PINNED_KERNEL)
// Test builds only: FILECRC_PINNED_KERNEL names the one kernel the dispatcher may choose, so that
// the export's tests can run over each kernel in turn. The shipped library is built without it.
constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
constexpr bool IsPinned(const Crc32Kernel& kernel) {
  return SameName(kernel.name, FILECRC_PINNED_KERNEL);
}
constexpr bool NamesAKernel() {
  for (const Crc32Kernel& kernel : kKernels) {
    if (IsPinned(kernel)) return true;
  }
  return false;
}
static_assert(NamesAKernel(), "FILECRC_PINNED_KERNEL is not the name of a kernel in kKernels");
#endif

std::uint32_t ChooseAndUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t size);

// Starts as the chooser, a constant: no work at load time. The first call replaces it by the
// chosen kernel; racing first calls choose the same one, so no lock is needed.
std::atomic<Crc32UpdateFn> g_update{ChooseAndUpdate};

std::uint32_t ChooseAndUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  Crc32UpdateFn chosen = Crc32UpdateSlicing;
  for (const Crc32Kernel& kernel : kKernels) {
#if defined(FILECRC_PINNED_KERNEL)
    // A pinned kernel this CPU lacks leaves the portable one; the tests skip such a library.
    if (!IsPinned(kernel)) continue;
#endif
    if (kernel.supported()) {
      chosen = kernel.update;
      break;
    }
  }
  g_update.store(chosen, std::memory_order_relaxed);
  return chosen(reg, data, size);
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return g_update.load(std::memory_order_relaxed)(reg, data, size);
}

Crc32KernelList Crc32Kernels() { return {kKernels, sizeof(kKernels) / sizeof(kKernels[0])}; }

}  // namespace filecrc
