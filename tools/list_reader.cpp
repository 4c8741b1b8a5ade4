// SPDX-License-Identifier: MIT
#include "list_reader.h"

#include <cstdlib>
#include <cstring>

#include "sfv.h"

namespace filecrc::command {
namespace {

// A line within the limit and its line end fit, and after any such part of a line that has no
// line end yet there is room for a read of at least kListReadLeast bytes.
constexpr std::size_t kBufferSize = kListLineLimit + 1 + kListReadLeast;

const char* FindLineEnd(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r') return bytes + i;
  }
  return nullptr;
}

// Reads more of the list after the bytes not yet handed out, first moving them to the buffer's
// start when the room after them is less than kListReadLeast: each byte moves at most once per
// kListReadLeast bytes read, however little each read gives. False when the read failed.
bool Refill(ListReader* reader, const char** reason) {
  if (kBufferSize - reader->end < kListReadLeast) {
    const std::size_t kept = reader->end - reader->begin;
    std::memmove(reader->buffer, reader->buffer + reader->begin, kept);
    reader->searched -= reader->begin;
    reader->begin = 0;
    reader->end = kept;
  }
  std::size_t got = 0;
  if (!reader->read(reader->source, reader->buffer + reader->end, kBufferSize - reader->end, &got,
                    reason)) {
    reader->ended = true;
    return false;
  }
  reader->end += got;
  reader->ended = got == 0;
  return true;
}

ListLine Line(ListLineKind kind, const char* bytes, std::size_t size, unsigned long long number) {
  return ListLine{kind, bytes, size, number, nullptr};
}

}  // namespace

bool StartListReader(ReadListBytes read, void* source, ListReader* reader) {
  *reader = ListReader{read, source, static_cast<char*>(std::malloc(kBufferSize)), 0, 0, 0, 0,
                       true, false, false, false};
  return reader->buffer != nullptr;
}

ListLine NextListLine(ListReader* reader) {
  const std::size_t mark = std::strlen(kByteOrderMark);
  for (;;) {
    const char* bytes = reader->buffer + reader->begin;
    const std::size_t buffered = reader->end - reader->begin;
    // What the mark or a CR's LF would be is known once enough is read.
    if (!reader->ended &&
        ((reader->at_start && buffered < mark) || (reader->after_cr && buffered == 0))) {
      const char* reason = nullptr;
      if (!Refill(reader, &reason)) return ListLine{ListLineKind::kError, nullptr, 0, 0, reason};
      continue;
    }
    if (reader->at_start) {
      reader->at_start = false;
      if (buffered >= mark && std::memcmp(bytes, kByteOrderMark, mark) == 0) reader->begin += mark;
      reader->searched = reader->begin;
      continue;
    }
    if (reader->after_cr) {
      reader->after_cr = false;
      if (buffered > 0 && *bytes == '\n') reader->searched = ++reader->begin;
      continue;
    }
    const char* line_end = FindLineEnd(reader->buffer + reader->searched,
                                       reader->end - reader->searched);
    reader->searched = line_end != nullptr ? static_cast<std::size_t>(line_end - reader->buffer)
                                           : reader->end;
    const std::size_t length = reader->searched - reader->begin;
    if (line_end != nullptr && (reader->skipping || length <= kListLineLimit)) {
      reader->after_cr = *line_end == '\r';
      reader->begin += length + 1;
      reader->searched = reader->begin;
      if (reader->skipping) {
        reader->skipping = false;
        continue;
      }
      return Line(ListLineKind::kLine, bytes, length, ++reader->lines);
    }
    if (reader->skipping) {
      reader->begin = reader->end;  // all of it the long line's
      reader->searched = reader->end;
    } else if (buffered > kListLineLimit) {
      reader->skipping = true;
      return Line(ListLineKind::kTooLong, nullptr, 0, ++reader->lines);
    }
    if (reader->ended) {
      if (reader->skipping || buffered == 0) return Line(ListLineKind::kEnd, nullptr, 0, 0);
      reader->begin = reader->end;
      reader->searched = reader->end;
      return Line(ListLineKind::kLine, bytes, buffered, ++reader->lines);
    }
    const char* reason = nullptr;
    if (!Refill(reader, &reason)) return ListLine{ListLineKind::kError, nullptr, 0, 0, reason};
  }
}

void StopListReader(ListReader* reader) {
  std::free(reader->buffer);
  reader->buffer = nullptr;
}

}  // namespace filecrc::command
