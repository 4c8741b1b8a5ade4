#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static check of the built Linux library: SONAME libfilecrc.so.1, one exported symbol,
# CheckFileCRC_VC, and the C library as its only dependency (no libstdc++, no libgcc_s, no
# libm). A sanitizer build's library also needs its sanitizers' runtimes, and only that build's.
# Usage: scripts/check-so.sh build/native/libfilecrc.so
set -euo pipefail
library=${1:?usage: $0 LIBRARY}

dynamic=$(readelf -d "$library")
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" |
         grep -Ev '^lib(asan|ubsan|tsan|lsan)\.so\.[0-9]+$' | sort | tr '\n' ' ' || true)
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')

status=0
[ "$soname" = "libfilecrc.so.1" ] || { echo "SONAME is '$soname', not libfilecrc.so.1"; status=1; }
[ "$exports" = "CheckFileCRC_VC " ] || { echo "exports: $exports"; status=1; }
[ "$needed" = "libc.so.6 " ] || { echo "needs: $needed(only libc.so.6 expected)"; status=1; }
[ $status -eq 0 ] && echo "SONAME $soname; exports: $exports; needs: $needed"
exit $status
