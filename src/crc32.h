// SPDX-License-Identifier: MIT
// The CRC-32 register (CRC-32/ISO-HDLC: reflected polynomial 0xEDB88320, start 0xFFFFFFFF,
// final complement) and the kernels that feed bytes through it.
//
// Kernels take and return the raw register: no inversion inside, so a caller may carry the
// register across any number of buffers and finish it once after the last byte. Every kernel
// accepts any address and any length, and reads no byte outside [data, data + size).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace filecrc {

inline constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int step = 0; step < 8; ++step) {
      value = (value >> 1) ^ ((value & 1u) ? kCrcPolynomial : 0u);
    }
    table[i] = value;
  }
  return table;
}

// Entry i is the register after the byte i is fed into a zero register. Built into the binary
// at compile time and only ever read.
inline constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

static_assert(kCrcTable[0] == 0x00000000u && kCrcTable[1] == 0x77073096u &&
              kCrcTable[128] == 0xEDB88320u && kCrcTable[255] == 0x2D02EF8Du);

constexpr std::uint32_t Crc32Start() { return 0xFFFFFFFFu; }
constexpr std::uint32_t Crc32Finish(std::uint32_t reg) { return ~reg; }

using Crc32UpdateFn = std::uint32_t (*)(std::uint32_t reg, const std::uint8_t* data,
                                        std::size_t size);

// The reference kernel: one table lookup per byte. Every other kernel must agree with it. Not
// among the kernels the dispatcher chooses from: slicing-by-16 runs everywhere and is faster.
// Inline, for the tests and benchmarks alone: the library does not hold it.
inline std::uint32_t Crc32UpdateBytewise(std::uint32_t reg, const std::uint8_t* data,
                                         std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) reg = (reg >> 8) ^ kCrcTable[(reg ^ data[i]) & 0xFFu];
  return reg;
}

// The kernel the file checksum uses: the fastest one this CPU can run, chosen on the first call.
std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size);

// The kernels the dispatcher chooses from in this binary, so that tests and benchmarks can run
// each one.
struct Crc32Kernel {
  const char* name;
  Crc32UpdateFn update;
  bool (*supported)();  // whether this CPU and OS can run it
  bool (*preferred)();  // whether the dispatcher takes it here when supported (crc32.cpp)
};

struct Crc32KernelList {
  const Crc32Kernel* first;
  std::size_t count;
  const Crc32Kernel* begin() const { return first; }
  const Crc32Kernel* end() const { return first + count; }
};

// Best first; Crc32Update runs the first one both supported and preferred. The last one runs
// everywhere and is always preferred.
Crc32KernelList Crc32Kernels();

// The kernel Crc32Update runs: chosen on the first call from any thread, then remembered.
Crc32UpdateFn Crc32ChosenUpdate();

// The name of the kernel Crc32Update runs, choosing it now if no call has yet. Inline, for the
// tests and benchmarks alone.
inline const char* Crc32ChosenKernel() {
  const Crc32UpdateFn running = Crc32ChosenUpdate();
  for (const Crc32Kernel& kernel : Crc32Kernels()) {
    if (kernel.update == running) return kernel.name;
  }
  return "none";
}

// The individual kernels (see Crc32Kernels for which exist on this target).
std::uint32_t Crc32UpdateSlicing(std::uint32_t reg, const std::uint8_t* data, std::size_t size);
// FILECRC_X86_KERNELS: defined by the build when it compiles the x86 kernels.
#if defined(FILECRC_X86_KERNELS)
std::uint32_t Crc32UpdatePclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t size);
std::uint32_t Crc32UpdateVpclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t size);
#endif
#if defined(FILECRC_ARM64_KERNELS)
std::uint32_t Crc32UpdatePmullEor3(std::uint32_t reg, const std::uint8_t* data, std::size_t size);
std::uint32_t Crc32UpdatePmull(std::uint32_t reg, const std::uint8_t* data, std::size_t size);
std::uint32_t Crc32UpdateCrc32x(std::uint32_t reg, const std::uint8_t* data, std::size_t size);
#endif

}  // namespace filecrc
