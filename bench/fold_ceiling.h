// SPDX-License-Identifier: MIT
// The fold ceiling loop: the instruction mix of a folding CRC-32 kernel alone, to bound what any
// such kernel can do on this CPU. One implementation per instruction set (fold_ceiling_x86.cpp,
// fold_ceiling_arm.cpp); a target with neither has no ceiling and no whole-call benchmark.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filecrc::bench {

// What the loop runs on this CPU ("VPCLMULQDQ x 8 accumulators"), or nullptr when the CPU has
// no carry-less multiply (then there is no ceiling to measure).
const char* FoldCeilingName();

// passes times over data[0, size), size a multiple of 256 and data 32-byte aligned; the
// returned value means nothing and is only to be kept.
std::uint64_t FoldCeilingRun(const std::uint8_t* data, std::size_t size, int passes);

}  // namespace filecrc::bench
