#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static check of the built Linux library: SONAME libfilecrc.so.1 and one exported symbol,
# CheckFileCRC_VC. Usage: scripts/check-so.sh build/native/libfilecrc.so
set -euo pipefail
library=${1:?usage: $0 LIBRARY}

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')

status=0
[ "$soname" = "libfilecrc.so.1" ] || { echo "SONAME is '$soname', not libfilecrc.so.1"; status=1; }
[ "$exports" = "CheckFileCRC_VC " ] || { echo "exports: $exports"; status=1; }
[ $status -eq 0 ] && echo "SONAME $soname; exports: $exports"
exit $status
