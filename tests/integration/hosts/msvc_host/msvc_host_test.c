/* SPDX-License-Identifier: MIT */
/* A host as MSVC's tools build one: compiled for the MSVC target, linked against filecrc.lib
 * into a /SAFESEH image. It has no C runtime (none is at hand), so it starts at its own entry
 * point and ends with ExitProcess; the exit code is 0 when every answer is right. */
#include <filecrc.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __cdecl HostStart(void) {
  static const wchar_t fox[] = L"samples\\fox.txt";
  static const wchar_t copy[] = L"samples\\fox-copy.txt";
  static const wchar_t changed[] = L"samples\\fox-changed.txt";
  static const wchar_t missing[] = L"samples\\missing.txt";
  const int ok = CheckFileCRC_VC(fox, copy) == CRC_SAME &&
                 CheckFileCRC_VC(fox, changed) == CRC_DIFFERENT &&
                 CheckFileCRC_VC(missing, fox) == CRC_MISSING &&
                 CheckFileCRC_VC(fox, missing) == CRC_SECOND_MISSING &&
                 CheckFileCRC_VC(0, 0) == CRC_MISSING;
  ExitProcess(ok ? 0 : 1);
}
