// SPDX-License-Identifier: MIT
// The plug-in's functions, called from a script as nsFileCRC::Name ARGUMENTS, then Pop. Each
// takes its arguments from the installer's stack and leaves exactly one result there. They keep
// nothing between calls; the plug-in API library's globals (EXDLL_INIT) are set again by each.
#include <cstdint>

#include "crc_text.h"
#include "file_crc.h"
#include "filecrc.h"
#include "installer_stack.h"

namespace nsfilecrc {
namespace {

// Pushes a result code. Every code but 1 and -1 says that a file could not be read or the call
// could not run, and sets the error flag as well; 1 and -1 leave it as the script had it.
void PushCode(int code, extra_parameters* extra) {
  PushDecimal(code);
  if (code != CRC_SAME && code != CRC_DIFFERENT) SetErrorFlag(extra);
}

void Compare(extra_parameters* extra) {
  const Arguments arguments(2);
  switch (arguments.status()) {
    case Popped::kAll: break;
    case Popped::kMissing: return PushError(extra);
    case Popped::kNoMemory: return PushCode(CRC_NO_MEMORY, extra);
  }
  PushCode(CheckFileCRC_VC(arguments.Path(0), arguments.Path(1)), extra);
}

void Crc32(extra_parameters* extra) {
  const Arguments arguments(1);
  std::uint32_t crc = 0;
  if (arguments.status() != Popped::kAll ||
      filecrc::CheckFile(arguments.Path(0), &crc) != filecrc::FileCheck::kRead) {
    return PushError(extra);
  }
  TCHAR text[kCrcTextLength + 1];
  FormatCrc32(crc, text);
  PushResult(text);
}

// A stored CRC-32 carries no length: unlike Compare, files of different lengths with one CRC-32
// are alike here.
void Check(extra_parameters* extra) {
  const Arguments arguments(2);
  switch (arguments.status()) {
    case Popped::kAll: break;
    case Popped::kMissing: return PushError(extra);
    case Popped::kNoMemory: return PushCode(CRC_NO_MEMORY, extra);
  }
  std::uint32_t expected = 0;
  if (!ParseCrc32(arguments.Text(1), &expected)) return PushError(extra);  // nothing is read
  std::uint32_t crc = 0;
  switch (filecrc::CheckFile(arguments.Path(0), &crc)) {
    case filecrc::FileCheck::kRead:
      return PushCode(crc == expected ? CRC_SAME : CRC_DIFFERENT, extra);
    case filecrc::FileCheck::kNoMemory: return PushCode(CRC_NO_MEMORY, extra);
    case filecrc::FileCheck::kMissing:
    case filecrc::FileCheck::kNotRegular:
    case filecrc::FileCheck::kUnreadable: break;
  }
  PushCode(CRC_MISSING, extra);
}

}  // namespace
}  // namespace nsfilecrc

// The installer calls these by their plain names (nsFileCRC.def), with the caller-cleans
// convention. On 32-bit Windows the installer promises only a 4-byte aligned stack; vector code
// inside the call needs 16.
#if defined(__i386__)
#define NSFILECRC_ENTRY_ALIGN __attribute__((force_align_arg_pointer))
#else
#define NSFILECRC_ENTRY_ALIGN
#endif

extern "C" {

NSFILECRC_ENTRY_ALIGN void __cdecl Compare(HWND, int string_size, LPTSTR variables,
                                           stack_t** stacktop, extra_parameters* extra) {
  EXDLL_INIT();
  nsfilecrc::Compare(extra);
}

NSFILECRC_ENTRY_ALIGN void __cdecl Crc32(HWND, int string_size, LPTSTR variables,
                                         stack_t** stacktop, extra_parameters* extra) {
  EXDLL_INIT();
  nsfilecrc::Crc32(extra);
}

NSFILECRC_ENTRY_ALIGN void __cdecl Check(HWND, int string_size, LPTSTR variables,
                                         stack_t** stacktop, extra_parameters* extra) {
  EXDLL_INIT();
  nsfilecrc::Check(extra);
}

}  // extern "C"
