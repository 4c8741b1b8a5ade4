#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads an nsFileCRC.dll as it ships and checks what an installer relies on: a PE image for the
# flavour's machine (x86-unicode and x86-ansi: 32-bit; amd64-unicode: PE32+ x86-64); exactly
# the exports Check, Compare and Crc32, by their plain names; imports from KERNEL32.dll and
# msvcrt.dll only, as filecrc.dll; no symbol table; its own version information; and a weight
# of at most 48 KiB.
set -euo pipefail
usage="usage: check-nsis-plugin.sh x86-unicode|x86-ansi|amd64-unicode path/to/nsFileCRC.dll"
flavour=${1:?$usage}
dll=${2:?$usage}
most_bytes=$((48 * 1024))
case "$flavour" in
  x86-unicode | x86-ansi) format=pei-i386 ;;
  amd64-unicode) format=pei-x86-64 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}  # reads 32-bit and 64-bit PE files alike
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; exit 1; }
grep -q "file format $format\$" <<<"$headers" || fail "not a $format image: $(grep -m1 'file format' <<<"$headers")"

names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
        sed -En 's/^\s+\[\s*[0-9]+\] (.*)$/\1/p' | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "Check Compare Crc32 " ] || fail "exports: ${names:-none}, not Check Compare Crc32"
addresses=$(grep -c 'Export RVA' <<<"$headers" || true)
[ "$addresses" -eq 3 ] || fail "$addresses exported addresses, not 3"

imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ' || true)
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "imports: $imports"

symbols=$("$objdump" -t "$dll")
grep -qx 'no symbols' <<<"$symbols" || fail "the DLL carries a symbol table"

# The version resource's strings are UTF-16.
/usr/bin/python3 - "$dll" <<'PY' || fail "no FileDescription \"filecrc NSIS plug-in\""
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if "filecrc NSIS plug-in".encode("utf-16-le") in data else 1)
PY

bytes=$(stat -c %s "$dll")
[ "$bytes" -le "$most_bytes" ] || fail "the DLL weighs $bytes bytes, more than $most_bytes"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "$(basename "$dll") ($flavour): exports ${names% }; imports ${imports% }; no symbols; $bytes bytes"
