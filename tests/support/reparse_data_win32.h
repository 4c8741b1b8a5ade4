// SPDX-License-Identifier: MIT
// Windows: reparse data as FSCTL_GET_REPARSE_POINT returns it for a symbolic link, made by a test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "link_target_win32.h"

namespace filecrc::testing {

// The header (tag, data length, reserved, the two names' offsets and lengths, flags), then the
// substitute name, which the open follows, and the print name, which it never reads.
inline std::vector<unsigned char> LinkData(const std::wstring& substitute, bool relative,
                                           unsigned long tag = IO_REPARSE_TAG_SYMLINK) {
  const std::wstring print = L"(shown)";
  std::vector<unsigned char> data;
  auto word = [&](std::size_t value) {
    data.push_back(static_cast<unsigned char>(value));
    data.push_back(static_cast<unsigned char>(value >> 8));
  };
  const std::size_t names = 2 * (substitute.size() + print.size());
  word(tag & 0xFFFF);
  word(tag >> 16);
  word(12 + names);
  word(0);
  word(0);
  word(2 * substitute.size());
  word(2 * substitute.size());
  word(2 * print.size());
  word(relative ? kRelativeLinkFlag : 0);
  word(0);
  for (const wchar_t unit : substitute + print) word(unit);
  return data;
}

}  // namespace filecrc::testing
