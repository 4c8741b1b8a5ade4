// SPDX-License-Identifier: MIT
#include "sfv.h"

#include <cstring>

namespace filecrc::command {
namespace {

constexpr std::size_t kCrcDigits = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Works backwards from the line's end: the last 8 bytes are the digits, the byte before them must
// be a blank, and the rest is the name. "a b.txt 0000001F" has 16 bytes, so name_size is 16 - 8 -
// 1 = 7 and crc is 31.
SfvLine ParseSfvLine(const char* line, std::size_t size) {
  while (size > 0 && IsBlank(line[size - 1])) --size;
  std::size_t start = 0;
  while (start < size && IsBlank(line[start])) ++start;
  // start serves this test alone; an entry's name still begins at line[0], which keeps its leading
  // blanks.
  if (start == size || line[start] == ';') return SfvLine{SfvLineKind::kNothing, nullptr, 0, 0};
  const SfvLine malformed{SfvLineKind::kMalformed, nullptr, 0, 0};
  // The name, its separator and the digits: at least one byte each.
  if (size < kCrcDigits + 2 || !IsBlank(line[size - kCrcDigits - 1])) return malformed;
  std::uint32_t crc = 0;
  for (std::size_t i = size - kCrcDigits; i < size; ++i) {
    const int digit = HexValue(line[i]);
    if (digit < 0) return malformed;
    // Eight digits of 4 bits fill the 32 bits exactly, so no digit is shifted out.
    crc = (crc << 4) | static_cast<std::uint32_t>(digit);
  }
  const std::size_t name_size = size - kCrcDigits - 1;
  // A zero byte would cut the name short once it is handled as zero-terminated text, as NameInList
  // returns it.
  if (std::memchr(line, '\0', name_size) != nullptr) return malformed;
  return SfvLine{SfvLineKind::kEntry, line, name_size, crc};
}

const char* SfvNameProblem(const char* name) {
  if (*name == '\0') return "the name is empty";
  const char* first = name;
  while (IsBlank(*first)) ++first;
  if (*first == ';') return "the name begins with ';' (after any blanks), which begins a comment";
  // On a list's first line the character would be taken for the list's byte order mark.
  if (std::strncmp(name, kByteOrderMark, std::strlen(kByteOrderMark)) == 0) {
    return "the name begins with U+FEFF, which a list takes for its byte order mark";
  }
  // ReportCrc prints the name unescaped, so a line break in it would split the entry into two
  // lines.
  if (std::strpbrk(name, "\r\n") != nullptr) return "the name holds a line break";
  return nullptr;
}

void FormatSfvCrc(std::uint32_t crc, char (&digits)[9]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < kCrcDigits; ++i) {
    // The highest digit comes first: the shift falls from 28 at i = 0 to 0 at i = 7, which also
    // keeps leading zeros.
    digits[i] = kHex[(crc >> (28 - 4 * i)) & 0xF];
  }
  digits[kCrcDigits] = '\0';
}

}  // namespace filecrc::command
