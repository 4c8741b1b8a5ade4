// SPDX-License-Identifier: MIT
// Names as the command's messages and --check's lines show them, so that no name acts on the
// terminal that shows it: each byte of a control character (C0, DEL, and the C1 controls U+0080
// to U+009F) and each byte that is part of no UTF-8 character becomes "\x" and two lower-case
// hexadecimal digits; everything else, backslashes included, stays as it is.
#pragma once

#include <cstddef>

namespace filecrc::command {

class ShownName {
 public:
  explicit ShownName(const char* name);  // zero-terminated
  ShownName(const char* name, std::size_t size);
  ~ShownName();
  ShownName(const ShownName&) = delete;
  ShownName& operator=(const ShownName&) = delete;

  // Zero-terminated, while this lives; a placeholder when memory ran out.
  const char* text() const;

 private:
  char* text_;
};

}  // namespace filecrc::command
