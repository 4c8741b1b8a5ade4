// SPDX-License-Identifier: MIT
#include "crc_text.h"

namespace nsfilecrc {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of one hexadecimal digit, or -1.
int HexValue(TCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void FormatCrc32(std::uint32_t crc, TCHAR (&text)[kCrcTextLength + 1]) {
  // Filling from the last position, lowest four bits first, leaves leading zeros in place: 0x1A
  // becomes "0000001A".
  for (int i = kCrcTextLength - 1; i >= 0; --i, crc >>= 4) {
    text[i] = static_cast<TCHAR>(kHexDigits[crc & 0xF]);
  }
  text[kCrcTextLength] = 0;
}

bool ParseCrc32(const TCHAR* text, std::uint32_t* crc) {
  // text[1] is read only once text[0] is known to be '0', so an empty string is not read past its
  // terminator.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  std::uint32_t value = 0;
  int digits = 0;
  for (; text[digits] != 0; ++digits) {
    const int digit = HexValue(text[digits]);
    // Stops at a ninth digit before the shift below could push the first one out of the 32 bits.
    if (digit < 0 || digits == kCrcTextLength) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  if (digits == 0) return false;
  *crc = value;
  return true;
}

int FormatDecimal(std::int64_t value, TCHAR* text) {
  // Digits of the magnitude, from the last; unsigned, so that INT64_MIN has one.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  TCHAR digits[kDecimalTextLength];
  int count = 0;
  // The body runs once even for zero, which gives "0" rather than empty text.
  do {
    digits[count++] = static_cast<TCHAR>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (value < 0) text[length++] = '-';
  while (count > 0) text[length++] = digits[--count];
  // For -45, digits holds '5', '4'; copied backwards after the sign they read "-45", length 3.
  text[length] = 0;
  return length;
}

}  // namespace nsfilecrc
