// SPDX-License-Identifier: MIT
// Numbers in messages, without the C library's formatted output.
#pragma once

namespace filecrc::command {

// The number in decimal: its digits and a zero at the end of text, of which it returns the first.
inline const char* FormatDecimal(unsigned long long number, char (&text)[21]) {
  char* digit = text + sizeof text - 1;
  *digit = '\0';
  do {
    *--digit = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return digit;
}

}  // namespace filecrc::command
