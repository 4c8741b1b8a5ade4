// SPDX-License-Identifier: MIT
// SFV lists: one "NAME CRC32" line per file, the CRC-32 as 8 hexadecimal digits, and ';'
// beginning a comment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filecrc::command {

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

// Reads one line, without its LF. A trailing CR (a list made on Windows), and spaces and tabs at
// the end, are not part of it. The line splits at its last space or tab, so that a name may
// hold spaces; the digits may be in either case.
SfvLine ParseSfvLine(const char* line, std::size_t size);

// Why the name cannot stand on an SFV line that ParseSfvLine gives back as it was, or null when
// it can.
const char* SfvNameProblem(const char* name);

// The CRC-32 as an SFV line has it: 8 upper-case hexadecimal digits, and a zero.
void FormatSfvCrc(std::uint32_t crc, char (&digits)[9]);

}  // namespace filecrc::command
