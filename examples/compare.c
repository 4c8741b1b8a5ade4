/* SPDX-License-Identifier: MIT */
/* Compares two files with filecrc.dll, linked through its import library. Build it in this
   folder of the release for the width you want, 64-bit (x64) or 32-bit (x86):
     cl /W4 /I..\include compare.c ..\x64\filecrc.lib /Fe:compare-x64.exe
     cl /W4 /I..\include compare.c ..\x86\filecrc.lib /Fe:compare-x86.exe
     x86_64-w64-mingw32-gcc -municode -I../include compare.c -L../x64 -lfilecrc -o compare-x64.exe
     i686-w64-mingw32-gcc -municode -I../include compare.c -L../x86 -lfilecrc -o compare-x86.exe
   (cl in a Native Tools prompt of that width.) Put the filecrc.dll of the same width beside the
   program, then run: compare-x64 FIRST SECOND.
   It prints the result and exits as cmp does: 0 same, 1 different, 2 for anything else. */
#include <filecrc.h>
#include <stdio.h>
#include <wchar.h>

/* wmain takes the arguments in UTF-16, as the DLL takes paths (mingw: -municode). */
int wmain(int argc, wchar_t** argv) {
  int32_t result;
  if (argc != 3) {
    fputs("usage: compare FIRST SECOND\n", stderr);
    return 2;
  }
  result = CheckFileCRC_VC(argv[1], argv[2]);
  switch (result) {
    case CRC_SAME: puts("same"); return 0;
    case CRC_DIFFERENT: puts("different"); return 1;
    case CRC_MISSING: puts("first file missing, or a file could not be read"); return 2;
    case CRC_SECOND_MISSING: puts("second file missing"); return 2;
    case CRC_NO_MEMORY: puts("out of memory"); return 2;
    default: printf("unexpected result %d\n", (int)result); return 2;
  }
}
