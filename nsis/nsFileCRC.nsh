; SPDX-License-Identifier: MIT
; nsFileCRC.nsh: the filecrc NSIS plug-in's functions as macros, and as LogicLib tests.
;
;   ${FileCRC_Compare} $0 "$INSTDIR\a.dat" "$EXEDIR\a.dat"
;       $0 = "1" same, "-1" different, "-2" first missing or a file could not be read in full,
;            "-3" second missing, "-4" out of memory
;   ${FileCRC_Crc32} $0 "$INSTDIR\a.dat"
;       $0 = the CRC-32 as 8 upper-case hex digits ("CBF43926"), or "error" with the error flag
;            set when the file is missing or cannot be read in full
;   ${FileCRC_Check} $0 "$INSTDIR\a.dat" "CBF43926"
;       $0 = "1" equal, "-1" different, "-2" missing or unreadable, "-4" out of memory; "error"
;            with the error flag set when the expected value is not 8 hex digits (either case,
;            "0x" allowed), and nothing is read. A stored CRC-32 carries no length: unlike
;            Compare, this cannot tell apart two files of different lengths with one CRC-32.
;
;   ${If} "$INSTDIR\a.dat" ${FileCRC_Same} "$EXEDIR\a.dat"     Compare gives "1"
;   ${If} "$INSTDIR\a.dat" ${FileCRC_Matches} "CBF43926"       Check gives "1"
;
; The plug-in keeps nothing between calls: no /NOUNLOAD is needed.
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
