; SPDX-License-Identifier: MIT
; A silent installer that calls the nsFileCRC plug-in over the cases run_plugin_installer.py
; writes to CASES, on the files it made beside the installer. For each case it writes one line to
; results.txt beside itself: NAME|RESULT|ERROR FLAG|WHAT WAS BELOW ON THE STACK.
;   makensis -INPUTCHARSET UTF8 -DFLAVOUR=x86-unicode -DPLUGINS=DIR -DINCLUDE=DIR -DCASES=FILE
;            -DOUTFILE=FILE plugin_installer.nsi
Target ${FLAVOUR}
!addplugindir "${PLUGINS}"
!addincludedir "${INCLUDE}"
Name "nsFileCRC test installer"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!include FileFunc.nsh
!include LogicLib.nsh
!include nsFileCRC.nsh

Var results

; The error flag as 0 or 1, then the stack's top below the result ("empty" when there is none),
; into the results line that RESULT begins.
!macro Record NAME RESULT
  StrCpy $R1 0
  ${If} ${Errors}
    StrCpy $R1 1
  ${EndIf}
  ClearErrors
  Pop $R2
  ${If} ${Errors}
    StrCpy $R2 "empty"
  ${EndIf}
  FileWrite $results "${NAME}|${RESULT}|$R1|$R2$\r$\n"
!macroend

; A call as scripts write it, with "below" under its arguments: once with the error flag cleared
; before it, recorded as NAME, and once with the flag set, recorded as NAME (flag set).
!macro Case NAME FUNCTION ARGUMENTS
  Push below
  ClearErrors
  nsFileCRC::${FUNCTION} ${ARGUMENTS}
  Pop $R0
  !insertmacro Record "${NAME}" $R0
  Push below
  SetErrors
  nsFileCRC::${FUNCTION} ${ARGUMENTS}
  Pop $R0
  !insertmacro Record "${NAME} (flag set)" $R0
!macroend

; A call on an empty stack, so that whatever it lacks is not there to pop; once with the error
; flag cleared, once with it set, as Case.
!macro Bare NAME FUNCTION ARGUMENTS
  ClearErrors
  nsFileCRC::${FUNCTION} ${ARGUMENTS}
  Pop $R0
  !insertmacro Record "${NAME}" $R0
  SetErrors
  nsFileCRC::${FUNCTION} ${ARGUMENTS}
  Pop $R0
  !insertmacro Record "${NAME} (flag set)" $R0
!macroend

; Through the include file's macros: MACRO RESULT ARGUMENTS.
!macro Macro NAME MACRO ARGUMENTS
  Push below
  ClearErrors
  ${${MACRO}} $R0 ${ARGUMENTS}
  !insertmacro Record "${NAME}" $R0
!macroend

; Through the include file's LogicLib tests: ${If} FIRST ${TEST} SECOND.
!macro Test NAME FIRST TEST SECOND
  Push below
  ClearErrors
  ${If} "${FIRST}" ${${TEST}} "${SECOND}"
    StrCpy $R0 true
  ${Else}
    StrCpy $R0 false
  ${EndIf}
  !insertmacro Record "${NAME}" $R0
!macroend

Section
  ; Started again by a case with /child /path=PATH: the Crc32 of the path that ${GetOptions}
  ; finds on the command line, into child.txt, and nothing else.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/child" $R1
  ${IfNot} ${Errors}
    ${GetOptions} $R0 "/path=" $R1
    ${FileCRC_Crc32} $R2 $R1
    FileOpen $R3 "$EXEDIR\child.txt" w
    FileWrite $R3 $R2
    FileClose $R3
    Return
  ${EndIf}

  FileOpen $results "$EXEDIR\results.txt" w
  ; The code page the ANSI flavour converts from, for the report.
  System::Call 'kernel32::GetACP() i .R0'
  FileWrite $results "code page|$R0$\r$\n"
  !include "${CASES}"
  FileWrite $results "end$\r$\n"
  FileClose $results
SectionEnd
