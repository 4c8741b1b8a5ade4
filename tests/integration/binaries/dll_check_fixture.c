/* SPDX-License-Identifier: MIT */
/* A DLL with the faults scripts/check-dll.sh exists to catch: the export under filecrc.def's
 * name pops its own arguments (stdcall; x64 has one convention, so there it is cdecl), and the
 * symbol table is left in. */
#include <stdint.h>
#include <wchar.h>

__declspec(dllexport) int32_t __stdcall CheckFileCRC_VC(const wchar_t* first,
                                                        const wchar_t* second) {
  return first == second ? 1 : -1;
}
