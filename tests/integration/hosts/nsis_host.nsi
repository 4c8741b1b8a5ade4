; SPDX-License-Identifier: MIT
; A host in NSIS: a silent installer that carries filecrc.dll, makes its files in $PLUGINSDIR and
; calls the DLL through the System plug-in over a few cases and in a loop: what the plug-in's
; declaration can break is the passing of the arguments and the calling convention. It writes one line per case,
; then its $PLUGINSDIR and a count, to nsis_host_results.txt beside itself; run_nsis_host.cmake
; runs it and checks that file, and that $PLUGINSDIR is gone once the installer has ended.
;   makensis -DFILECRC_DLL=path/to/filecrc.dll -DOUTFILE=path/to/nsis_host.exe nsis_host.nsi
Unicode true
Name "filecrc NSIS host"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!include LogicLib.nsh

!define NON_BMP "😀-𝄞.bin"
!define LOOP_CALLS 10000

Var results
Var passed
Var failed

!macro WriteText NAME TEXT
  FileOpen $R0 "$PLUGINSDIR\${NAME}" w
  FileWrite $R0 "${TEXT}"
  FileClose $R0
!macroend

!macro Expect NAME EXPECTED GOT
  ${If} "${GOT}" == "${EXPECTED}"
    IntOp $passed $passed + 1
    FileWrite $results "ok   ${NAME}: expected ${EXPECTED}, got ${GOT}$\r$\n"
  ${Else}
    IntOp $failed $failed + 1
    FileWrite $results "FAIL ${NAME}: expected ${EXPECTED}, got ${GOT}$\r$\n"
  ${EndIf}
!macroend

!macro Case NAME EXPECTED FIRST SECOND
  StrCpy $0 "$PLUGINSDIR\${FIRST}"
  StrCpy $1 "$PLUGINSDIR\${SECOND}"
  System::Call '"$PLUGINSDIR\filecrc.dll"::CheckFileCRC_VC(w r0, w r1) i .r2 ?c'
  !insertmacro Expect "${NAME}" "${EXPECTED}" $2
!macroend

Section
  FileOpen $results "$EXEDIR\nsis_host_results.txt" w
  StrCpy $passed 0
  StrCpy $failed 0

  InitPluginsDir
  File "/oname=$PLUGINSDIR\filecrc.dll" "${FILECRC_DLL}"
  !insertmacro WriteText same.bin "The quick brown fox jumps over the lazy dog"
  !insertmacro WriteText same-copy.bin "The quick brown fox jumps over the lazy dog"
  !insertmacro WriteText different.bin "The quick brown cat jumps over the lazy dog"
  !insertmacro WriteText "${NON_BMP}" "The quick brown fox jumps over the lazy dog"

  ; By its bare name, before any call has loaded it: the System plug-in searches System32 only.
  StrCpy $0 "$PLUGINSDIR\same.bin"
  StrCpy $1 "$PLUGINSDIR\same-copy.bin"
  System::Call 'filecrc.dll::CheckFileCRC_VC(w r0, w r1) i .r2 ?c'
  !insertmacro Expect "by the bare name" error $2

  !insertmacro Case "same" 1 same.bin same-copy.bin
  !insertmacro Case "different" -1 same.bin different.bin
  !insertmacro Case "first missing" -2 absent.bin same.bin
  !insertmacro Case "second missing" -3 same.bin absent.bin
  !insertmacro Case "non-BMP name" 1 "${NON_BMP}" same.bin

  ; Many calls in a row: each must leave the machine stack, the registers and the NSIS stack as
  ; it found them.
  StrCpy $0 "$PLUGINSDIR\same.bin"
  StrCpy $1 "$PLUGINSDIR\different.bin"
  StrCpy $3 0
  StrCpy $4 0
  Push "below the calls"
  ${Do}
    System::Call '"$PLUGINSDIR\filecrc.dll"::CheckFileCRC_VC(w r0, w r1) i .r2 ?c'
    ${If} $2 != -1
      IntOp $4 $4 + 1
    ${EndIf}
    IntOp $3 $3 + 1
  ${LoopUntil} $3 >= ${LOOP_CALLS}
  Pop $5
  !insertmacro Expect "${LOOP_CALLS} calls in a loop, results other than -1" 0 $4
  !insertmacro Expect "${LOOP_CALLS} calls in a loop, the NSIS stack" "below the calls" $5
  !insertmacro Expect "${LOOP_CALLS} calls in a loop, the first path" "$PLUGINSDIR\same.bin" $0

  ; The last call unloads the DLL, so that $PLUGINSDIR can be deleted when the installer ends.
  System::Call '"$PLUGINSDIR\filecrc.dll"::CheckFileCRC_VC(w r0, w r1) i .r2 ?cu'
  !insertmacro Expect "the last call" -1 $2
  Delete "$PLUGINSDIR\filecrc.dll"
  StrCpy $6 "deleted"
  IfFileExists "$PLUGINSDIR\filecrc.dll" 0 +2
  StrCpy $6 "still there: the DLL is loaded"
  !insertmacro Expect "filecrc.dll after the last call" deleted $6

  FileWrite $results "pluginsdir $PLUGINSDIR$\r$\n"
  FileWrite $results "$passed passed, $failed failed$\r$\n"
  FileClose $results
SectionEnd
