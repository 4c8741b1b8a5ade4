; SPDX-License-Identifier: MIT
; An installer that compares two files with the nsFileCRC plug-in and branches on each result.
; Build it in this folder of the release, where it finds the plug-in in ..\nsis\Plugins and its
; include file in ..\nsis\Include:
;   makensis compare-plugin.nsi
;   makensis "-XTarget amd64-unicode" compare-plugin.nsi     (a 64-bit installer)
; Run it with the two files to compare (add /S to run it silently; quote a path with spaces
; after the equals sign, /first="C:\My files\one.dat"):
;   compare-plugin-setup.exe /first=C:\path\to\one.dat /second=C:\path\to\other.dat
; It shows the result and exits with 0 same, 1 different, 2 first file missing or a file could
; not be read, 3 second file missing, 4 out of memory, 5 the plug-in could not be called.
Unicode true
Name "filecrc plug-in example"
OutFile "compare-plugin-setup.exe"
RequestExecutionLevel user
ShowInstDetails show

; Each flavour's plug-in; makensis takes the one of the installer's target.
!addplugindir /x86-unicode "..\nsis\Plugins\x86-unicode"
!addplugindir /x86-ansi "..\nsis\Plugins\x86-ansi"
!addplugindir /amd64-unicode "..\nsis\Plugins\amd64-unicode"
!addincludedir "..\nsis\Include"

!include FileFunc.nsh
!include LogicLib.nsh
!include nsFileCRC.nsh

Section
  ${GetParameters} $R0
  ${GetOptions} $R0 "/first=" $0
  ${GetOptions} $R0 "/second=" $1

  ; $2: "1", "-1", "-2", "-3" or "-4". The plug-in keeps nothing between calls: no /NOUNLOAD.
  ${FileCRC_Compare} $2 $0 $1
  ${Switch} $2
    ${Case} 1
      StrCpy $3 "same"
      SetErrorLevel 0
      ${Break}
    ${Case} -1
      StrCpy $3 "different"
      SetErrorLevel 1
      ${Break}
    ${Case} -2
      StrCpy $3 "first file missing, or a file could not be read"
      SetErrorLevel 2
      ${Break}
    ${Case} -3
      StrCpy $3 "second file missing"
      SetErrorLevel 3
      ${Break}
    ${Case} -4
      StrCpy $3 "out of memory"
      SetErrorLevel 4
      ${Break}
    ${Default}
      StrCpy $3 "nsFileCRC could not be called: $2"
      SetErrorLevel 5
  ${EndSwitch}
  DetailPrint "$0 and $1: $3"

  ; The CRC-32 itself, as a script would store it for ${FileCRC_Check} or ${FileCRC_Matches}.
  ClearErrors
  ${FileCRC_Crc32} $4 $0
  ${IfNot} ${Errors}
    DetailPrint "CRC-32 of $0: $4"
  ${EndIf}
  MessageBox MB_OK "$0 and $1: $3" /SD IDOK
SectionEnd
