// SPDX-License-Identifier: MIT
// Kernel for x86 CPUs with PCLMULQDQ and SSE4.1 (Intel since Westmere, AMD since Bulldozer and
// Jaguar): the folding kernel of crc32_fold.h on 128-bit lanes, four folded 64 bytes at a
// time. Compiled with -mpclmul -msse4.1 for this file only.
#include "crc32_x86_fold.h"

namespace filecrc {

std::uint32_t Crc32UpdatePclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  return fold::FoldingUpdate<fold::Lanes128>(reg, data, size);
}

}  // namespace filecrc
