// SPDX-License-Identifier: MIT
// A CRC-32 as installer scripts write one: hexadecimal digits.
#pragma once

#include <cstdint>

#include <windows.h>

namespace nsfilecrc {

// 8 upper-case hexadecimal digits and a terminator: "CBF43926".
inline constexpr int kCrcTextLength = 8;
void FormatCrc32(std::uint32_t crc, TCHAR (&text)[kCrcTextLength + 1]);

// 1 to 8 hexadecimal digits, in either case, after an optional "0x" or "0X", and nothing else
// (no sign, no space), read as the number they spell: "EA789A" is 0x00EA789A, as IntFmt "%X"
// and many tools write a CRC-32 with leading zeros. False, with *crc unchanged, for any other
// text: empty, "0x" alone, 9 or more digits (leading zeros too, so that no CRC-32 has two
// lengths of text beyond 8).
bool ParseCrc32(const TCHAR* text, std::uint32_t* crc);

// A signed integer as decimal text ("1", "-1", ...) into text, which holds
// kDecimalTextLength + 1 characters: any 64-bit value and the terminator. Returns the length.
inline constexpr int kDecimalTextLength = 20;
int FormatDecimal(std::int64_t value, TCHAR* text);

}  // namespace nsfilecrc
