; SPDX-License-Identifier: MIT
; An installer that compares two files with the nsFileCRC plug-in and branches on each result.
; Build it where the release puts it: in its examples folder, where it finds the plug-in in
; ..\nsis\Plugins and its include file in ..\nsis\Include, or in nsis\Examples\nsFileCRC, of the
; release or of NSIS once the release's nsis\* has been copied over NSIS's own folders:
;   makensis compare-plugin.nsi                                 compare-plugin-setup-x86.exe
;   makensis "-XTarget amd64-unicode" compare-plugin.nsi        compare-plugin-setup-amd64.exe
; Each target has its own output, so both installers stand side by side.
; Run it with the two files to compare (add /S to run it silently):
;   compare-plugin-setup-x86.exe /first=C:\path\to\one.dat /second=C:\path\to\other.dat
; Write paths with backslashes: ${GetOptions} ends an option's value at the next "/", so
; /first=C:/dir/one.dat reads as C:. Quote a path with spaces after the equals sign,
; /first="C:\My files\one.dat".
; It shows the result and exits with 0 same, 1 different, 2 first file missing or a file could
; not be read, 3 second file missing, 4 out of memory, 5 the plug-in could not be called.
Unicode true
Name "filecrc plug-in example"
!if ${NSIS_PTR_SIZE} = 8
  OutFile "compare-plugin-setup-amd64.exe"
!else
  OutFile "compare-plugin-setup-x86.exe"
!endif
RequestExecutionLevel user
ShowInstDetails show

; Each flavour's plug-in; makensis takes the one of the installer's target. In nsis\Examples\
; nsFileCRC the plug-in's folders are ..\..\Plugins and ..\..\Include: NSIS's own, which makensis
; searches anyway, once they are copied there.
!if /FileExists "..\nsis\Include\nsFileCRC.nsh"
  !addplugindir /x86-unicode "..\nsis\Plugins\x86-unicode"
  !addplugindir /x86-ansi "..\nsis\Plugins\x86-ansi"
  !addplugindir /amd64-unicode "..\nsis\Plugins\amd64-unicode"
  !addincludedir "..\nsis\Include"
!else
  !addplugindir /x86-unicode "..\..\Plugins\x86-unicode"
  !addplugindir /x86-ansi "..\..\Plugins\x86-ansi"
  !addplugindir /amd64-unicode "..\..\Plugins\amd64-unicode"
  !addincludedir "..\..\Include"
!endif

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
