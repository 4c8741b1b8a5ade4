; SPDX-License-Identifier: MIT
; A host in NSIS: a silent installer that carries filecrc.dll, makes its files in $PLUGINSDIR and
; calls the DLL through the System plug-in over a table of cases. It writes one line per case,
; then its $PLUGINSDIR and a count, to nsis_host_results.txt beside itself; run_nsis_host.cmake
; runs it and checks that file, and that $PLUGINSDIR is gone once the installer has ended.
;   makensis -DFILECRC_DLL=path/to/filecrc.dll -DOUTFILE=path/to/nsis_host.exe nsis_host.nsi
Unicode true
Name "filecrc NSIS host"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!include LogicLib.nsh

!define BIG_LAST_OFFSET 15004096 ; the files are one byte longer: read in two chunks
!define NON_ASCII "Grüße-日本.bin"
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

; Zeros, then LAST as the file's final byte.
!macro WriteBig NAME LAST
  FileOpen $R0 "$PLUGINSDIR\${NAME}" w
  FileSeek $R0 ${BIG_LAST_OFFSET} SET
  FileWriteByte $R0 ${LAST}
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
  !insertmacro WriteText "${NON_ASCII}" "The quick brown fox jumps over the lazy dog"
  !insertmacro WriteText "${NON_BMP}" "The quick brown fox jumps over the lazy dog"
  !insertmacro WriteBig big.bin 1
  !insertmacro WriteBig big-copy.bin 1
  !insertmacro WriteBig big-changed.bin 2
  CreateDirectory "$PLUGINSDIR\folder"

  ; By its bare name, before any call has loaded it: the System plug-in searches System32 only.
  StrCpy $0 "$PLUGINSDIR\same.bin"
  StrCpy $1 "$PLUGINSDIR\same-copy.bin"
  System::Call 'filecrc.dll::CheckFileCRC_VC(w r0, w r1) i .r2 ?c'
  !insertmacro Expect "by the bare name" error $2

  !insertmacro Case "same" 1 same.bin same-copy.bin
  !insertmacro Case "different" -1 same.bin different.bin
  !insertmacro Case "first missing" -2 absent.bin same.bin
  !insertmacro Case "second missing" -3 same.bin absent.bin
  !insertmacro Case "both missing" -2 absent.bin absent.bin
  !insertmacro Case "first a directory" -2 folder same.bin
  !insertmacro Case "second a directory" -2 same.bin folder
  !insertmacro Case "non-ASCII name" 1 same.bin "${NON_ASCII}"
  !insertmacro Case "non-BMP name" 1 "${NON_BMP}" same.bin
  !insertmacro Case "over 15,000,000 bytes, same" 1 big.bin big-copy.bin
  !insertmacro Case "over 15,000,000 bytes, last byte changed" -1 big.bin big-changed.bin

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
