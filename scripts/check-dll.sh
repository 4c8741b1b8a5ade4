#!/usr/bin/env bash
# Reads the built DLL and checks what a host relies on: exactly one export, CheckFileCRC_VC at
# ordinal 1; imports from KERNEL32.dll and msvcrt.dll only; and an export that returns with a
# plain `ret`, leaving the arguments for the caller to pop (cdecl), never `ret $n` (stdcall).
set -euo pipefail
dll=${1:?usage: check-dll.sh path/to/filecrc.dll}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$("$objdump" -p "$dll")

grep -q 'file format pei-i386' <<<"$headers" || fail "not a 32-bit x86 PE image"

# "[   0] +base[   1] 14c0 Export RVA" for every exported address, then "[   0] NAME" for names.
addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^\[Ordinal\/Name Pointer\] Table/p' \
  <<<"$headers" | grep 'Export RVA' || true)
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep -E '^\s+\[' || true)
[ "$(grep -c . <<<"$addresses")" -eq 1 ] || fail "expected one exported address, found: $addresses"
[ "$(grep -c . <<<"$names")" -eq 1 ] || fail "expected one exported name, found: $names"
grep -Eq '^\s*\[\s*0\] CheckFileCRC_VC$' <<<"$names" || fail "export name: $names"
grep -Eq '\+base\[\s*1\] [0-9a-f]+ Export RVA' <<<"$addresses" || fail "ordinal 1: $addresses"

imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "imports: $imports"

# The export's code: from the exported address to the next symbol (the DLL keeps its symbols).
image_base=$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")
export_rvas=$(sed -En 's/.*\] ([0-9a-f]+) Export RVA.*/\1/p' <<<"$addresses")
for rva in $export_rvas; do
  start=$(printf '0x%x' $((16#$image_base + 16#$rva)))
  code=$("$objdump" -d --no-show-raw-insn --start-address="$start" \
           --stop-address=$(printf '0x%x' $((start + 65536))) "$dll" |
         awk '/^[0-9a-f]+ <.*>:$/ { labels++ } labels == 1')
  returns=$(grep -E '\sret' <<<"$code" || true)
  [ -n "$returns" ] || fail "no ret in the export at $start"
  if grep -Eq '\sret\s+\$' <<<"$returns"; then
    fail "the export pops its own arguments (not cdecl): $(head -1 <<<"$code") $returns"
  fi
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "$(basename "$dll"): one export, CheckFileCRC_VC at ordinal 1; imports ${imports% }; returns with a plain ret"
