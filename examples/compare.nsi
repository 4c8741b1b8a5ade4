; SPDX-License-Identifier: MIT
; An installer that compares two files with filecrc.dll and branches on each of its results.
; Build it in this folder of the release, where it finds the DLL at ..\x86\filecrc.dll:
;   makensis compare.nsi
; Run it with the two files to compare (add /S to run it silently):
;   compare-setup.exe /first=C:\path\to\one.dat /second=C:\path\to\other.dat
; It shows the result and exits with 0 same, 1 different, 2 first file missing or a file could
; not be read, 3 second file missing, 4 out of memory, 5 the DLL could not be called.
Unicode true  ; the DLL takes UTF-16 paths: an ANSI installer cannot pass every name
Name "filecrc example"
OutFile "compare-setup.exe"
RequestExecutionLevel user
ShowInstDetails show

!include FileFunc.nsh

; An installer built for x86, the default, loads only the 32-bit DLL; one built with
; "Target amd64-unicode" only the 64-bit DLL.
!if ${NSIS_PTR_SIZE} > 4
  !define FILECRC_DLL "..\x64\filecrc.dll"
!else
  !define FILECRC_DLL "..\x86\filecrc.dll"
!endif

Section
  ${GetParameters} $R0
  ${GetOptions} $R0 "/first=" $0
  ${GetOptions} $R0 "/second=" $1

  ; Call the DLL by its full path: the System plug-in looks for a bare name in System32 only.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\filecrc.dll" "${FILECRC_DLL}"
  ; w: UTF-16 strings; i .r2: the result into $2; ?c: cdecl; ?u: unload the DLL after the call,
  ; so that $PLUGINSDIR can be deleted when the installer ends.
  System::Call '"$PLUGINSDIR\filecrc.dll"::CheckFileCRC_VC(w r0, w r1) i .r2 ?cu'

  IntCmp $2 1 same
  IntCmp $2 -1 different
  IntCmp $2 -2 missing
  IntCmp $2 -3 second_missing
  IntCmp $2 -4 no_memory
  ; "error": the DLL was not found where the call names it, or it is of the other width.
  StrCpy $3 "filecrc.dll could not be called: $2"
  SetErrorLevel 5
  Goto done
same:
  StrCpy $3 "same"
  SetErrorLevel 0
  Goto done
different:
  StrCpy $3 "different"
  SetErrorLevel 1
  Goto done
missing:
  StrCpy $3 "first file missing, or a file could not be read"
  SetErrorLevel 2
  Goto done
second_missing:
  StrCpy $3 "second file missing"
  SetErrorLevel 3
  Goto done
no_memory:
  StrCpy $3 "out of memory"
  SetErrorLevel 4
done:
  DetailPrint "$0 and $1: $3"
  MessageBox MB_OK "$0 and $1: $3" /SD IDOK
SectionEnd
