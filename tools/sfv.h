// SPDX-License-Identifier: MIT
// SFV lists: one "NAME CRC32" line per file, the CRC-32 as 8 hexadecimal digits, and ';'
// beginning a comment. A list may begin with a UTF-8 byte order mark, which is not part of its
// first line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filecrc::command {

inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

enum class SfvLineKind {
  kNothing,    // a comment or a blank line
  kEntry,      // a file's name and CRC-32
  kMalformed,  // neither
};

struct SfvLine {
  SfvLineKind kind;
  const char* name;  // kEntry: the name's bytes, within the line, not zero-terminated
  std::size_t name_size;
  std::uint32_t crc;
};

// Reads one line, without its line end. A line that holds only blanks (spaces and tabs), or whose
// first byte after its blanks is ';', is a comment; blanks at the end are not part of a line.
// The line splits at its last blank, so that a name may hold spaces, and a name's own blanks at
// its start stay part of it; the digits may be in either case.
SfvLine ParseSfvLine(const char* line, std::size_t size);

// Why the name cannot stand on an SFV line that ParseSfvLine gives back as it was, or null when
// it can.
const char* SfvNameProblem(const char* name);

// The CRC-32 as an SFV line has it: 8 upper-case hexadecimal digits, and a zero.
void FormatSfvCrc(std::uint32_t crc, char (&digits)[9]);

}  // namespace filecrc::command
