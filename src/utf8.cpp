// SPDX-License-Identifier: MIT
#include "utf8.h"

#include <cstdint>

namespace filecrc {
namespace {

constexpr std::uint32_t kSurrogateFirst = 0xD800;
constexpr std::uint32_t kLowSurrogateFirst = 0xDC00;
constexpr std::uint32_t kSurrogateLast = 0xDFFF;
constexpr std::uint32_t kFirstSupplementary = 0x10000;
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

// The code point's UTF-8 length: 1 to 4 bytes.
std::size_t Utf8Length(std::uint32_t code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < kFirstSupplementary ? 3 : 4;
}

// The lead byte of a sequence of length bytes carries these marker bits above its payload.
constexpr unsigned char kLeadMarker[] = {0, 0x00, 0xC0, 0xE0, 0xF0};

}  // namespace

bool Utf16ToUtf8(const filecrc_path_char* text, char* out, std::size_t capacity) {
  std::size_t length = 0;
  for (const filecrc_path_char* unit = text; *unit != 0; ++unit) {
    std::uint32_t code_point = static_cast<std::uint16_t>(*unit);
    if (code_point >= kSurrogateFirst && code_point <= kSurrogateLast) {
      const std::uint32_t low = static_cast<std::uint16_t>(unit[1]);
      if (code_point >= kLowSurrogateFirst || low < kLowSurrogateFirst || low > kSurrogateLast) {
        return false;
      }
      code_point = kFirstSupplementary + ((code_point - kSurrogateFirst) << 10) +
                   (low - kLowSurrogateFirst);
      ++unit;
    }
    const std::size_t bytes = Utf8Length(code_point);
    if (capacity - length <= bytes) return false;  // the zero needs a byte too
    for (std::size_t k = bytes - 1; k > 0; --k) {
      out[length + k] = static_cast<char>(0x80 | (code_point & 0x3F));
      code_point >>= 6;
    }
    out[length] = static_cast<char>(kLeadMarker[bytes] | code_point);
    length += bytes;
  }
  if (capacity == length) return false;
  out[length] = '\0';
  return true;
}

bool Utf8ToUtf16(const char* text, std::size_t size, filecrc_path_char* out,
                 std::size_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t length = 0;
  for (std::size_t i = 0; i < size;) {
    const unsigned lead = bytes[i];
    // 0xC0 and 0xC1 only begin overlong forms, 0xF5 and above only values beyond U+10FFFF.
    const std::size_t trail = lead < 0x80 ? 0 : lead < 0xC2 ? 4 : lead < 0xE0 ? 1
                              : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : 4;
    if (lead == 0 || trail == 4 || size - i <= trail) return false;
    std::uint32_t code_point = trail == 0 ? lead : lead & (0x3Fu >> trail);
    for (std::size_t k = 1; k <= trail; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (bytes[i + k] & 0x3F);
    }
    if (Utf8Length(code_point) != trail + 1 || code_point > kLastCodePoint ||
        (code_point >= kSurrogateFirst && code_point <= kSurrogateLast)) {
      return false;
    }
    const std::size_t units = code_point < kFirstSupplementary ? 1 : 2;
    if (capacity - length <= units) return false;  // the zero needs a unit too
    if (units == 2) {
      code_point -= kFirstSupplementary;
      out[length++] = static_cast<filecrc_path_char>(kSurrogateFirst + (code_point >> 10));
      out[length++] = static_cast<filecrc_path_char>(kLowSurrogateFirst + (code_point & 0x3FF));
    } else {
      out[length++] = static_cast<filecrc_path_char>(code_point);
    }
    i += trail + 1;
  }
  if (capacity == length) return false;
  out[length] = 0;
  return true;
}

}  // namespace filecrc
