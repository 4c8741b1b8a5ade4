// SPDX-License-Identifier: MIT
// filecrc FIRST SECOND: compares two files through the library and exits as cmp does:
// 0 same, 1 different, 2 for any failure and for wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "filecrc.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

using PathString = std::basic_string<filecrc_path_char>;

#if defined(_WIN32)
// The system keeps the command line in UTF-16; argv has it in the ANSI code page, which cannot
// spell every name. False unless there are exactly two arguments.
bool WideArguments(PathString* first, PathString* second) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return false;
  if (count == 3) {
    *first = arguments[1];
    *second = arguments[2];
  }
  ::LocalFree(arguments);
  return count == 3;
}
#else
// Arguments arrive in the locale's encoding, UTF-8. False for bytes that are not UTF-8, which
// no UTF-16 path can name.
bool Utf8ToPath(const char* text, PathString* path) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const std::size_t size = std::strlen(text);
  for (std::size_t i = 0; i < size;) {
    const unsigned lead = bytes[i];
    const int trail = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (trail < 0 || lead > 0xF4 || size - i <= static_cast<std::size_t>(trail)) return false;
    std::uint32_t code_point = trail == 0 ? lead : lead & (0x3F >> trail);
    for (int k = 1; k <= trail; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (bytes[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[trail] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      path->push_back(static_cast<filecrc_path_char>(0xD800 + (code_point >> 10)));
      path->push_back(static_cast<filecrc_path_char>(0xDC00 + (code_point & 0x3FF)));
    } else {
      path->push_back(static_cast<filecrc_path_char>(code_point));
    }
    i += static_cast<std::size_t>(trail) + 1;
  }
  return true;
}
#endif

const char* Describe(std::int32_t result) {
  switch (result) {
    case CRC_SAME: return "same";
    case CRC_DIFFERENT: return "different";
    case CRC_MISSING: return "first file missing, or a file could not be read";
    case CRC_SECOND_MISSING: return "second file missing";
    case CRC_NO_MEMORY: return "out of memory";
    default: return "unknown result";
  }
}

int ExitStatus(std::int32_t result) {
  if (result == CRC_SAME) return 0;
  if (result == CRC_DIFFERENT) return 1;
  return 2;
}

// The result line, written out and stdout closed: a line that did not reach its destination
// (a full disk, a closed pipe) is a failure as any other, told on stderr.
bool PrintResult(std::int32_t result) {
  errno = 0;
  const bool written = std::printf("%s\n", Describe(result)) >= 0;
  const bool closed = std::fclose(stdout) == 0;
  if (written && closed) return true;
  std::fprintf(stderr, "filecrc: cannot write the result: %s\n",
               errno != 0 ? std::strerror(errno) : "write error");
  return false;
}

}  // namespace

int main(int argc, [[maybe_unused]] char** argv) {  // unread on Windows
  if (argc != 3) {
    std::fprintf(stderr, "usage: filecrc FIRST SECOND\n");
    return 2;
  }
  PathString first;
  PathString second;
#if defined(_WIN32)
  if (!WideArguments(&first, &second)) {
    std::fprintf(stderr, "usage: filecrc FIRST SECOND\n");
    return 2;
  }
#else
  for (int i = 1; i <= 2; ++i) {
    if (!Utf8ToPath(argv[i], i == 1 ? &first : &second)) {
      std::fprintf(stderr, "filecrc: not a UTF-8 name: %s\n", argv[i]);
      return 2;
    }
  }
#endif
  const std::int32_t result = CheckFileCRC_VC(first.c_str(), second.c_str());
  if (!PrintResult(result)) return 2;
  return ExitStatus(result);
}
