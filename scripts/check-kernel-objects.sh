#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static check of the objects compiled for a wider instruction set than the rest of the library
# (the vector kernels): each defines its Crc32Update* entry points and nothing else with external
# linkage, and no weak or shared (COMDAT) symbol. A linker keeps any one copy of a weak or COMDAT
# definition, so a helper such as an inline function or a template instance emitted here with
# AVX2 instructions could stand in for the baseline copy that other code calls.
# Allowed, as they hold nothing compiled for the instruction set: DW.ref.__gxx_personality_v0, a
# shared data word with the address of the C++ unwinder's routine (instrumented builds emit it),
# and on i386 the position-independent code's __x86.get_pc_thunk.* (a load of the return address,
# the same two instructions in every object).
# Usage: scripts/check-kernel-objects.sh OBJECT...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 OBJECT..."; exit 2; }
NM=${NM:-nm}
READELF=${READELF:-readelf}

allowed='^(DW\.ref\.__gxx_personality_v0|__x86\.get_pc_thunk\.[a-z]+)$'

status=0
for object in "$@"; do
  [ -f "$object" ] || { echo "FAIL: $object: no such object"; status=1; continue; }
  failed=0
  # Defined symbols as "TYPE NAME", demangled. Lower-case types are local, except u (unique
  # global), v and w (weak).
  defined=$("$NM" --defined-only -C "$object" | sed -n 's/^[0-9a-fA-F]* \([A-Za-z]\) \(.*\)$/\1 \2/p')
  defined=$(printf '%s\n' "$defined" | awk -v allowed="$allowed" '$2 !~ allowed' || true)
  weak=$(printf '%s\n' "$defined" | awk '$1 ~ /^[uVvWw]$/' || true)
  if [ -n "$weak" ]; then
    echo "FAIL: $object defines weak or unique symbols:"
    printf '  %s\n' "$weak"
    failed=1
  fi
  others=$(printf '%s\n' "$defined" | awk '$1 ~ /^[A-Z]$/ && $1 !~ /^[VW]$/' |
           grep -v '^[A-Z] filecrc::Crc32Update[A-Za-z0-9_]*(' || true)
  if [ -n "$others" ]; then
    echo "FAIL: $object defines external symbols other than Crc32Update*:"
    printf '  %s\n' "$others"
    failed=1
  fi
  entries=$(printf '%s\n' "$defined" | grep -c '^T filecrc::Crc32Update' || true)
  if [ "$entries" -eq 0 ]; then
    echo "FAIL: $object defines no Crc32Update* entry point"
    failed=1
  fi
  groups=$("$READELF" -g -W "$object" 2>/dev/null |
           sed -n 's/^COMDAT group section .*\[\(.*\)\] contains.*/\1/p' |
           awk -v allowed="$allowed" '$0 !~ allowed' | wc -l)
  if [ "$groups" -ne 0 ]; then
    echo "FAIL: $object has $groups COMDAT section groups"
    "$READELF" -g -W "$object" | grep '^COMDAT group' | sed 's/^/  /'
    failed=1
  fi
  if [ $failed -eq 0 ]; then
    echo "$object: $entries entry point(s), nothing weak or shared"
  else
    status=1
  fi
done
exit $status
