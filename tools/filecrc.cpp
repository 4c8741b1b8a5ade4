// SPDX-License-Identifier: MIT
// filecrc [--] FIRST SECOND: compares two files through the library and exits as cmp does:
// 0 same, 1 different, 2 for any failure and for wrong usage. --help (-h) and --version answer
// on stdout and exit 0.
#include <cerrno>
#include <csignal>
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

constexpr char kUsage[] =
    "usage: filecrc [--] FIRST SECOND\n"
    "       filecrc --help | --version\n";

constexpr char kHelp[] =
    "Tells whether two files hold the same content, by the CRC-32 of each whole file, and\n"
    "prints one line naming the result: \"same\", \"different\", \"first file missing, or a\n"
    "file could not be read\", \"second file missing\" or \"out of memory\".\n"
    "\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the name and version and exit\n"
    "  --           end of the options: the two arguments after it are file names, even\n"
    "               when they begin with '-'\n"
    "Options come before the file names; \"-\" alone is a file name.\n"
    "\n"
    "Exit status, as cmp's:\n"
    "  0  the files are the same\n"
    "  1  the files are different\n"
    "  2  trouble: a file missing or unreadable, out of memory, the result not written,\n"
    "     or wrong usage\n";

constexpr char kVersionLine[] = "filecrc " FILECRC_VERSION "\n";

#if defined(_WIN32)
using ArgumentChar = wchar_t;  // the command line in UTF-16, as the system keeps it

bool ToPath(const wchar_t* argument, PathString* path) {
  *path = argument;
  return true;
}

// Only the ASCII of an argument reaches the message: stderr is narrow, in the console's code
// page.
void PrintArgument(const wchar_t* argument) {
  for (; *argument != 0; ++argument) {
    std::fputc(*argument < 0x80 ? static_cast<char>(*argument) : '?', stderr);
  }
}
#else
using ArgumentChar = char;

// Arguments are taken as UTF-8, whatever the locale. False for bytes that are not UTF-8, which
// no UTF-16 path can name.
bool ToPath(const char* text, PathString* path) {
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

void PrintArgument(const char* argument) { std::fputs(argument, stderr); }
#endif

bool Is(const ArgumentChar* argument, const char* option) {
  for (; *argument != 0 && *option != 0; ++argument, ++option) {
    if (*argument != static_cast<unsigned char>(*option)) return false;
  }
  return *argument == 0 && *option == 0;
}

enum class Request { kCompare, kHelp, kVersion, kWrongUsage };

// Options come before the file names, as POSIX utilities take them, and the first of --help
// and --version answers alone. "--" ends the options.
Request Parse(int count, ArgumentChar* const* arguments, const ArgumentChar** first,
              const ArgumentChar** second, const ArgumentChar** unknown) {
  int next = 1;
  for (; next < count; ++next) {
    const ArgumentChar* argument = arguments[next];
    if (Is(argument, "--")) {
      ++next;
      break;
    }
    if (argument[0] != '-' || argument[1] == 0) break;
    if (Is(argument, "-h") || Is(argument, "--help")) return Request::kHelp;
    if (Is(argument, "--version")) return Request::kVersion;
    *unknown = argument;
    return Request::kWrongUsage;
  }
  if (count - next != 2) return Request::kWrongUsage;
  *first = arguments[next];
  *second = arguments[next + 1];
  return Request::kCompare;
}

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

// Writes the lines out and closes stdout: lines that did not reach their destination (a full
// disk, a closed pipe) are a failure as any other, told on stderr. SIGPIPE is ignored, so that
// a closed pipe is such a failure rather than the end of the process.
bool WriteOut(const char* first_line, const char* rest, const char* what) {
  errno = 0;
  const bool written = std::fputs(first_line, stdout) >= 0 && std::fputs(rest, stdout) >= 0;
  const bool closed = std::fclose(stdout) == 0;
  if (written && closed) return true;
  std::fprintf(stderr, "filecrc: cannot write the %s: %s\n", what,
               errno != 0 ? std::strerror(errno) : "write error");
  return false;
}

int Run(int count, ArgumentChar* const* arguments) {
  const ArgumentChar* first_argument = nullptr;
  const ArgumentChar* second_argument = nullptr;
  const ArgumentChar* unknown = nullptr;
  switch (Parse(count, arguments, &first_argument, &second_argument, &unknown)) {
    case Request::kHelp: return WriteOut(kUsage, kHelp, "help") ? 0 : 2;
    case Request::kVersion: return WriteOut(kVersionLine, "", "version") ? 0 : 2;
    case Request::kWrongUsage:
      if (unknown != nullptr) {
        std::fputs("filecrc: unknown option: ", stderr);
        PrintArgument(unknown);
        std::fputc('\n', stderr);
      }
      std::fputs(kUsage, stderr);
      return 2;
    case Request::kCompare: break;
  }
  PathString first;
  PathString second;
  for (const ArgumentChar* argument : {first_argument, second_argument}) {
    if (!ToPath(argument, argument == first_argument ? &first : &second)) {
      std::fputs("filecrc: not a UTF-8 name: ", stderr);
      PrintArgument(argument);
      std::fputc('\n', stderr);
      return 2;
    }
  }
  const std::int32_t result = CheckFileCRC_VC(first.c_str(), second.c_str());
  const char* line = Describe(result);
  if (!WriteOut(line, "\n", "result")) return 2;
  return ExitStatus(result);
}

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {  // unread on Windows
#if defined(_WIN32)
  // The system keeps the command line in UTF-16; argv has it in the ANSI code page, which cannot
  // spell every name.
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int status = Run(count, arguments);
  ::LocalFree(arguments);
  return status;
#else
  std::signal(SIGPIPE, SIG_IGN);
  return Run(argc, argv);
#endif
}
