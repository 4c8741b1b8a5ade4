// SPDX-License-Identifier: MIT
// A CRC-32 as installer scripts write one: 8 hexadecimal digits.
#pragma once

#include <cstdint>

#include <windows.h>

namespace nsfilecrc {

// 8 upper-case hexadecimal digits and a terminator: "CBF43926".
inline constexpr int kCrcTextLength = 8;
void FormatCrc32(std::uint32_t crc, TCHAR (&text)[kCrcTextLength + 1]);

// Exactly 8 hexadecimal digits, in either case, after an optional "0x" or "0X", and nothing
// else (no sign, no space). False, with *crc unchanged, for any other text.
bool ParseCrc32(const TCHAR* text, std::uint32_t* crc);

// A signed integer as decimal text ("1", "-1", ...) into text, which holds
// kDecimalTextLength + 1 characters: any 64-bit value and the terminator. Returns the length.
inline constexpr int kDecimalTextLength = 20;
int FormatDecimal(std::int64_t value, TCHAR* text);

}  // namespace nsfilecrc
