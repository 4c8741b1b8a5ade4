// SPDX-License-Identifier: MIT
// The one carry-less multiply folding kernel, a template over the vector operations. Each
// instruction-set file instantiates it with traits of its own: x86 PCLMULQDQ on one 128-bit
// lane and VPCLMULQDQ on two (crc32_x86_fold.h), AArch64 PMULL on two 128-bit registers taken
// as one vector, with or without EOR3 (crc32_arm_fold.h). The multipliers and the method are in
// crc32_fold_multipliers.h.
//
// Everything here has internal linkage (an unnamed namespace), so that each instruction-set file
// keeps its own copy, built with its own flags, and no copy compiled for a wider instruction set
// can stand in for another at link time.
//
// The traits of a folding width (`Lanes`):
// - kBytes, the vector's width (a power of two, a multiple of 16), and Vector, its type;
// - Load(p) of kBytes bytes at a kBytes-aligned p; Xor(a, b);
// - WithRegister(reg): reg in the low 32 bits, every other bit zero;
// - Multipliers(pair): the pair in every lane; Fold(v, k): each lane of v folded by k;
//   FoldAndAdd(v, k, y): Fold(v, k) XOR y;
// - One, the traits of the 128-bit lane, and ToLane(v): one 128-bit lane congruent to the
//   message v ends.
// The 128-bit lane's traits (`One`, which is its own One) give besides: LoadUnaligned(p) of 16
// bytes at any p, and Reduce(x): the register after the message ending with lane x.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crc32.h"
#include "crc32_fold_multipliers.h"

namespace filecrc {
namespace fold {
namespace {

// Feeds the rest after lane x: whole 16-byte blocks by folding, the last few bytes by table.
// data need not be aligned.
template <typename One>
std::uint32_t FinishFrom128(typename One::Vector x, const std::uint8_t* data, std::size_t size) {
  const typename One::Vector k = One::Multipliers(kFoldAcross<128>);
  for (; size >= 16; data += 16, size -= 16) x = One::FoldAndAdd(x, k, One::LoadUnaligned(data));
  return Crc32UpdateSlicing(One::Reduce(x), data, size);
}

// The register after data, by table up to the first 16-byte boundary, then one 128-bit lane.
template <typename One>
std::uint32_t UpdateOneLane(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  const std::size_t head = (0u - reinterpret_cast<std::uintptr_t>(data)) & 15u;
  if (size < head + 16) return Crc32UpdateSlicing(reg, data, size);
  reg = Crc32UpdateSlicing(reg, data, head);
  const typename One::Vector first = One::Xor(One::Load(data + head), One::WithRegister(reg));
  return FinishFrom128<One>(first, data + head + 16, size - head - 16);
}

// The folding kernel for one vector width: four vectors folded 4 * Lanes::kBytes bytes at a
// time, then one vector at a time, then one 128-bit lane and the reduction. Inputs too short
// for four aligned vectors take the single 128-bit lane.
template <typename Lanes>
std::uint32_t FoldingUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  using Vector = typename Lanes::Vector;
  using One = typename Lanes::One;
  constexpr std::size_t kWidth = Lanes::kBytes;
  constexpr unsigned kBits = 8 * kWidth;

  // Up to kWidth - 1 bytes by table, so that every vector load below is aligned and none
  // splits a cache line.
  const std::size_t head = (0u - reinterpret_cast<std::uintptr_t>(data)) & (kWidth - 1);
  if (size < head + 4 * kWidth) return UpdateOneLane<One>(reg, data, size);
  reg = Crc32UpdateSlicing(reg, data, head);
  data += head;
  size -= head;

  Vector x0 = Lanes::Xor(Lanes::Load(data), Lanes::WithRegister(reg));
  Vector x1 = Lanes::Load(data + kWidth);
  Vector x2 = Lanes::Load(data + 2 * kWidth);
  Vector x3 = Lanes::Load(data + 3 * kWidth);
  data += 4 * kWidth;
  size -= 4 * kWidth;

  const Vector k4 = Lanes::Multipliers(kFoldAcross<4 * kBits>);
  for (; size >= 4 * kWidth; data += 4 * kWidth, size -= 4 * kWidth) {
    x0 = Lanes::FoldAndAdd(x0, k4, Lanes::Load(data));
    x1 = Lanes::FoldAndAdd(x1, k4, Lanes::Load(data + kWidth));
    x2 = Lanes::FoldAndAdd(x2, k4, Lanes::Load(data + 2 * kWidth));
    x3 = Lanes::FoldAndAdd(x3, k4, Lanes::Load(data + 3 * kWidth));
  }

  // Vector i is followed by 3 - i vectors.
  const Vector k1 = Lanes::Multipliers(kFoldAcross<kBits>);
  const Vector x01 = Lanes::FoldAndAdd(x0, Lanes::Multipliers(kFoldAcross<3 * kBits>),
                                       Lanes::Fold(x1, Lanes::Multipliers(kFoldAcross<2 * kBits>)));
  Vector x = Lanes::Xor(x01, Lanes::FoldAndAdd(x2, k1, x3));

  for (; size >= kWidth; data += kWidth, size -= kWidth) {
    x = Lanes::FoldAndAdd(x, k1, Lanes::Load(data));
  }
  return FinishFrom128<One>(Lanes::ToLane(x), data, size);
}

}  // namespace
}  // namespace fold
}  // namespace filecrc
