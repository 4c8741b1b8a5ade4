// SPDX-License-Identifier: MIT
// A list's lines, one at a time, in one buffer of fixed size, however long the list is.
#pragma once

#include <cstddef>

namespace filecrc::command {

// The longest line a list may hold, its line end not counted: a name as long as any path a
// system takes (4,095 bytes on Linux; 32,767 UTF-16 units on Windows, at most 3 UTF-8 bytes
// each), a blank, a CRC-32's 8 digits, and room for blanks on either side.
inline constexpr std::size_t kListLineLimit = std::size_t{128} << 10;
static_assert(kListLineLimit > 3 * 32767 + 1 + 8, "a line holds the longest Windows path");

// Reads up to size bytes of the list into bytes, size being at least kListReadLeast: true with
// *got 0 at the list's end; false, with *reason telling why, when the read failed.
using ReadListBytes = bool (*)(void* source, char* bytes, std::size_t size, std::size_t* got,
                               const char** reason);
inline constexpr std::size_t kListReadLeast = 4096;

enum class ListLineKind {
  kLine,     // a line, within the limit
  kTooLong,  // a line longer than kListLineLimit; its bytes are skipped, up to its line end
  kEnd,      // the list has ended
  kError,    // a read failed: *reason tells why
};

struct ListLine {
  ListLineKind kind;
  const char* bytes;  // kLine: the line without its line end; valid until the next line is read
  std::size_t size;
  unsigned long long number;  // kLine and kTooLong: the line's number, the first line's being 1
  const char* reason;         // kError
};

// The lines of a list: a line ends at LF, at CR LF, or at a CR alone (classic Mac OS); the last
// line may have no line end. A UTF-8 byte order mark at the very start of the list is not part of
// its first line, and U+FEFF anywhere else is.
struct ListReader {
  ReadListBytes read;
  void* source;
  char* buffer;       // kListLineLimit + 1 + kListReadLeast bytes from malloc
  std::size_t begin;  // the bytes not yet handed out: buffer[begin, end)
  std::size_t end;
  std::size_t searched;      // buffer[begin, searched) holds no line end
  unsigned long long lines;  // the number of the last line handed out
  bool at_start;             // nothing read yet: the byte order mark may come
  bool after_cr;             // the last line ended at a CR: an LF next belongs to that line end
  bool skipping;             // within a line too long, up to its line end
  bool ended;                // the source gave its end
};

// False when memory for the buffer runs out.
bool StartListReader(ReadListBytes read, void* source, ListReader* reader);
ListLine NextListLine(ListReader* reader);
void StopListReader(ListReader* reader);

}  // namespace filecrc::command
