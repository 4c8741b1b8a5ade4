// SPDX-License-Identifier: MIT
// The plug-in API library's pushintptr, with which the plug-in pushes its decimal results,
// formats its integer with user32's wsprintf, the one function of the library outside kernel32.
// The plug-in fills that import's slot itself, with a formatter of the one conversion
// pushintptr asks for ("%d", or "%Id" in amd64-unicode, of an INT_PTR), so that the DLL imports
// from KERNEL32.dll and msvcrt.dll alone, as filecrc.dll does.
#include <cstdarg>

#include <windows.h>

#include "crc_text.h"

namespace {

int __cdecl FormatIntPtr(LPTSTR out, LPCTSTR format, ...) {
  va_list values;
  va_start(values, format);
  const INT_PTR value = va_arg(values, INT_PTR);
  va_end(values);
  return nsfilecrc::FormatDecimal(value, out);
}

}  // namespace

// The slot's symbol as the library's object names it: __imp_ and the C name, which i386
// prefixes with one more underscore; wsprintfW in the Unicode flavours, wsprintfA in x86-ansi.
#if defined(__i386__)
#define NSFILECRC_IMPORT_PREFIX "__imp__"
#else
#define NSFILECRC_IMPORT_PREFIX "__imp_"
#endif
#ifdef UNICODE
#define NSFILECRC_WSPRINTF_SLOT NSFILECRC_IMPORT_PREFIX "wsprintfW"
#else
#define NSFILECRC_WSPRINTF_SLOT NSFILECRC_IMPORT_PREFIX "wsprintfA"
#endif

extern "C" {
extern int(__cdecl* const kWsprintfSlot)(LPTSTR, LPCTSTR, ...) __asm__(NSFILECRC_WSPRINTF_SLOT);
int(__cdecl* const kWsprintfSlot)(LPTSTR, LPCTSTR, ...) = FormatIntPtr;
}
