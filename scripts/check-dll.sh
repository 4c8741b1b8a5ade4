#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads a filecrc.dll as it ships and checks what a host relies on: a PE image for the named
# architecture (x86: 32-bit; x64: PE32+ x86-64); exactly one export, CheckFileCRC_VC at
# ordinal 1; imports from KERNEL32.dll and msvcrt.dll only; no symbols and no debug sections,
# only a CodeView debug record naming filecrc.pdb; and, on x86, an export that returns with
# a plain `ret`, leaving the arguments for the caller to pop (cdecl), never `ret $n` (stdcall).
# x64 has one calling convention, so there is nothing to check there.
# The DLL carries no C++ runtime and no unwinder: it weighs at most 48 KiB, and its PDB
# (PDB_FILE, else filecrc.pdb beside the DLL, where there is one) names none of their symbols.
set -euo pipefail
usage="usage: check-dll.sh x86|x64 path/to/filecrc.dll [PDB_FILE]"
arch=${1:?$usage}
dll=${2:?$usage}
pdb_file=${3:-$(dirname "$dll")/filecrc.pdb}
pdbutil=${PDBUTIL:-llvm-pdbutil-19}
most_bytes=$((48 * 1024))
case "$arch" in
  x86) format=pei-i386 objdump=${OBJDUMP:-i686-w64-mingw32-objdump} ;;
  x64) format=pei-x86-64 objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump} ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
nm=${objdump%objdump}nm
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll as $format"; exit 1; }

grep -q "file format $format\$" <<<"$headers" || fail "not a $format image: $(grep -m1 'file format' <<<"$headers")"
if [ "$arch" = x64 ]; then
  grep -Eq '^Magic\s+020b\s+\(PE32\+\)' <<<"$headers" || fail "not PE32+"
fi

# "[   0] +base[   1] 14c0 Export RVA" for every exported address, then "[   0] NAME" for names.
addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^\[Ordinal\/Name Pointer\] Table/p' \
  <<<"$headers" | grep 'Export RVA' || true)
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | grep -E '^\s+\[' || true)
[ "$(grep -c . <<<"$addresses")" -eq 1 ] || fail "expected one exported address, found: $addresses"
[ "$(grep -c . <<<"$names")" -eq 1 ] || fail "expected one exported name, found: $names"
grep -Eq '^\s*\[\s*0\] CheckFileCRC_VC$' <<<"$names" || fail "export name: $names"
grep -Eq '\+base\[\s*1\] [0-9a-f]+ Export RVA' <<<"$addresses" || fail "ordinal 1: $addresses"

imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ' || true)
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "imports: $imports"

# Stripped: the symbols and the debug information live in the PDB its CodeView record names.
sections=$("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/ {print $2}')
debug_sections=$(grep -E '^\.(debug|zdebug|gnu_debuglink)' <<<"$sections" | tr '\n' ' ' || true)
[ -z "$debug_sections" ] || fail "debug sections in the DLL: $debug_sections"
grep -Eq '^\(format RSDS signature [0-9a-f]+ age [0-9]+ pdb filecrc\.pdb\)$' <<<"$headers" ||
  fail "no CodeView debug record naming filecrc.pdb"
symbols=$("$objdump" -t "$dll")
grep -qx 'no symbols' <<<"$symbols" || fail "the DLL carries a symbol table"

bytes=$(stat -c %s "$dll")
[ "$bytes" -le "$most_bytes" ] || fail "the DLL weighs $bytes bytes, more than $most_bytes"
if [ -f "$pdb_file" ]; then
  runtime=$("$pdbutil" dump -publics "$pdb_file" | sed -En 's/.*`(.*)`$/\1/p' |
            grep -E '^_?(__gxx_personality|_Unwind_|__cxa_|_ZSt|_ZNSt|_ZNKSt|__register_frame)' |
            sort -u | head -5 | tr '\n' ' ' || true)
  [ -z "$runtime" ] || fail "C++ runtime or unwinder linked in: $runtime"
  runtime_checked="; no C++ runtime or unwinder symbols"
else
  runtime_checked=""
fi

# On x86, the export's code from its address to its first return: the compiler ends every path
# of one function with the same kind of return, and a function with none would fail here too.
if [ "$arch" = x86 ]; then
  image_base=$(awk '$1 == "ImageBase" {print $2}' <<<"$headers")
  export_rvas=$(sed -En 's/.*\] ([0-9a-f]+) Export RVA.*/\1/p' <<<"$addresses")
  for rva in $export_rvas; do
    start=$((16#$image_base + 16#$rva))
    first_return=$("$objdump" -d --no-show-raw-insn --start-address="$(printf '0x%x' "$start")" \
                     --stop-address="$(printf '0x%x' $((start + 4096)))" "$dll" |
                   grep -E -m1 '^\s*[0-9a-f]+:\s+(repz? )?ret' || true)
    if [ -z "$first_return" ]; then
      fail "no ret within 4096 bytes of the export at $(printf '0x%x' "$start")"
    elif grep -Eq '\sret\s+\$' <<<"$first_return"; then
      fail "the export pops its own arguments (not cdecl): $first_return"
    fi
  done
  convention="; returns with a plain ret"
else
  convention=""
fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "$(basename "$dll") ($arch): one export, CheckFileCRC_VC at ordinal 1; imports ${imports% }; stripped, with a CodeView record naming filecrc.pdb$convention; $bytes bytes$runtime_checked"
