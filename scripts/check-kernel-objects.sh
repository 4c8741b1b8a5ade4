#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static check of the instruction-set kernels' object files: each defines its Crc32Update*
# entry points and nothing else outside itself, no weak or unique symbol and no COMDAT group,
# so that no helper compiled for one instruction set can be merged at link time with a copy
# compiled for another (or for the baseline) and run on a CPU that lacks it.
# Usage: NM=nm READELF=readelf scripts/check-kernel-objects.sh OBJECT...
set -euo pipefail
nm=${NM:-nm}
readelf=${READELF:-readelf}
[ $# -gt 0 ] || { echo "usage: $0 OBJECT..." >&2; exit 2; }

status=0
for object in "$@"; do
  name=$(basename "$object")
  # Defined symbols other than local ones (lowercase types other than the unique 'u').
  outside=$("$nm" --defined-only "$object" | awk '$2 ~ /^[A-Zuvw]$/ {print $2, $3}')
  entries=$(awk '$1 == "T" && $2 ~ /^_ZN7filecrc[0-9]+Crc32Update[A-Za-z0-9]+EjPKh[mj]$/' <<<"$outside")
  others=$(awk '!($1 == "T" && $2 ~ /^_ZN7filecrc[0-9]+Crc32Update[A-Za-z0-9]+EjPKh[mj]$/)' <<<"$outside")
  groups=$("$readelf" -gW "$object" | grep -c 'COMDAT group' || true)
  failed=0
  if [ -z "$entries" ]; then echo "FAIL: $name defines no Crc32Update entry point"; failed=1; fi
  if [ -n "$others" ]; then
    echo "FAIL: $name defines symbols other than its entry points:"; sed 's/^/  /' <<<"$others"
    failed=1
  fi
  if [ "$groups" -ne 0 ]; then echo "FAIL: $name has $groups COMDAT groups"; failed=1; fi
  [ $failed -eq 0 ] && echo "$name: $(awk '{print $2}' <<<"$entries" | tr '\n' ' ')"
  [ $failed -eq 0 ] || status=1
done
exit $status
