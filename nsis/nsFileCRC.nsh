; SPDX-License-Identifier: MIT
; nsFileCRC.nsh: the filecrc NSIS plug-in's functions as macros, and as LogicLib tests.
;
;   ${FileCRC_Compare} $0 "$INSTDIR\a.dat" "$EXEDIR\a.dat"      whether two files hold the same
;   ${FileCRC_Crc32}   $0 "$INSTDIR\a.dat"                     the file's CRC-32
;   ${FileCRC_Check}   $0 "$INSTDIR\a.dat" "CBF43926"          the file against a stored CRC-32
;
;   $0           Compare                Crc32                 Check               error flag
;   "1"          same                   -                     equal               as it was
;   "-1"         different              -                     different           as it was
;   "CBF43926"   -                      the CRC-32            -                   as it was
;   "-2"         first missing, or a    -                     missing or          set
;                file not read in full                        not read in full
;   "-3"         second missing         -                     -                   set
;   "-4"         out of memory          -                     out of memory       set
;   "error"      too few arguments      missing, not read     bad EXPECTED, or    set
;                                       in full, or too few   too few arguments
;                                       arguments
;
; Crc32 gives 8 upper-case hex digits. Check's EXPECTED is 1 to 8 hex digits, either case, with
; an optional "0x", read as the number it spells ("EA789A" is 00EA789A); anything else (empty,
; 9 or more digits, a sign, a blank) gives "error" and nothing is read. A stored CRC-32 carries
; no length: unlike Compare, Check cannot tell apart two files of different lengths with one
; CRC-32. A call short of arguments takes what lies beneath them on the stack as its last ones
; (NSIS's stack has no frames): Compare with one argument compares it with the item below.
;
;   ${If} "$INSTDIR\a.dat" ${FileCRC_Same} "$EXEDIR\a.dat"     Compare gives "1"
;   ${If} "$INSTDIR\a.dat" ${FileCRC_Matches} "CBF43926"       Check gives "1"
;
; The plug-in keeps nothing between calls: no /NOUNLOAD is needed. Docs\nsFileCRC\readme.txt
; tells the rest.
!ifndef NSFILECRC_NSH
!define NSFILECRC_NSH

!include LogicLib.nsh

!macro FileCRC_Compare RESULT FIRST SECOND
  nsFileCRC::Compare "${FIRST}" "${SECOND}"
  Pop ${RESULT}
!macroend
!define FileCRC_Compare "!insertmacro FileCRC_Compare"

!macro FileCRC_Crc32 RESULT PATH
  nsFileCRC::Crc32 "${PATH}"
  Pop ${RESULT}
!macroend
!define FileCRC_Crc32 "!insertmacro FileCRC_Crc32"

!macro FileCRC_Check RESULT PATH EXPECTED
  nsFileCRC::Check "${PATH}" "${EXPECTED}"
  Pop ${RESULT}
!macroend
!define FileCRC_Check "!insertmacro FileCRC_Check"

!macro _FileCRC_Same _a _b _t _f
  !insertmacro _LOGICLIB_TEMP
  nsFileCRC::Compare "${_a}" "${_b}"
  Pop $_LOGICLIB_TEMP
  StrCmp $_LOGICLIB_TEMP 1 `${_t}` `${_f}`
!macroend
!define FileCRC_Same `FileCRC_Same`

!macro _FileCRC_Matches _a _b _t _f
  !insertmacro _LOGICLIB_TEMP
  nsFileCRC::Check "${_a}" "${_b}"
  Pop $_LOGICLIB_TEMP
  StrCmp $_LOGICLIB_TEMP 1 `${_t}` `${_f}`
!macroend
!define FileCRC_Matches `FileCRC_Matches`

!endif
