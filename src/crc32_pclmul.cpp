// Kernel for x86 CPUs with PCLMULQDQ and SSE4.1 (Intel since Westmere, AMD since Bulldozer and
// Jaguar): four 128-bit lanes folded 64 bytes at a time, then one, then Barrett reduction (see
// crc32_x86_fold.h). Compiled with -mpclmul -msse4.1 for this file only.
#include "crc32_x86_fold.h"

namespace filecrc {

using namespace x86_fold;

FILECRC_ALIGN_STACK
std::uint32_t Crc32UpdatePclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  // Up to 15 bytes by table, so that the blocks below are 16-byte aligned and no load splits
  // a cache line.
  const std::size_t head = (0u - reinterpret_cast<std::uintptr_t>(data)) & 15u;
  if (size < head + 16) return Crc32UpdateSlicing(reg, data, size);
  reg = Crc32UpdateSlicing(reg, data, head);
  data += head;
  size -= head;

  const auto load = [](const std::uint8_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i first = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
  if (size < 64) return FinishFrom128(first, data + 16, size - 16);

  __m128i x0 = first;
  __m128i x1 = load(data + 16);
  __m128i x2 = load(data + 32);
  __m128i x3 = load(data + 48);
  data += 64;
  size -= 64;

  const __m128i k4 = Multipliers128(FoldAcross(4 * 128));
  for (; size >= 64; data += 64, size -= 64) {
    x0 = _mm_xor_si128(Fold128(x0, k4), load(data));
    x1 = _mm_xor_si128(Fold128(x1, k4), load(data + 16));
    x2 = _mm_xor_si128(Fold128(x2, k4), load(data + 32));
    x3 = _mm_xor_si128(Fold128(x3, k4), load(data + 48));
  }

  // Lane i is followed by 3 - i lanes.
  const __m128i x01 = _mm_xor_si128(Fold128(x0, Multipliers128(FoldAcross(3 * 128))),
                                    Fold128(x1, Multipliers128(FoldAcross(2 * 128))));
  const __m128i x23 = _mm_xor_si128(Fold128(x2, Multipliers128(FoldAcross(128))), x3);
  return FinishFrom128(_mm_xor_si128(x01, x23), data, size);
}

}  // namespace filecrc
