#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static check of the built Linux library: SONAME libfilecrc.so.1, one exported symbol,
# CheckFileCRC_VC, and the C library as its only dependency (no libstdc++, no libgcc_s, no
# libm). A sanitizer build's library also needs its sanitizers' runtimes, and only that build's.
# Its symbol table, where it has one, defines none of the functions only the tests call
# (test-only-symbols.sh). NM in the environment names another target's nm.
# Usage: scripts/check-so.sh build/native/libfilecrc.so
set -euo pipefail
library=${1:?usage: $0 LIBRARY}
source "$(dirname "$0")/test-only-symbols.sh"

dynamic=$(readelf -d "$library")
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" |
         grep -Ev '^lib(asan|ubsan|tsan|lsan)\.so\.[0-9]+$' | sort | tr '\n' ' ' || true)
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')

case $(readelf -h "$library" | sed -n 's/^ *Machine: *//p') in
  *X86-64* | *80386*) arch=x86 ;;
  AArch64) arch=arm64 ;;
  *) arch=other ;;
esac
test_only=$(defined_test_only_symbols "${NM:-nm}" "$library" "$arch" | tr '\n' ' ')

status=0
[ -z "$test_only" ] || { echo "test-only functions in the library: $test_only"; status=1; }
[ "$soname" = "libfilecrc.so.1" ] || { echo "SONAME is '$soname', not libfilecrc.so.1"; status=1; }
[ "$exports" = "CheckFileCRC_VC " ] || { echo "exports: $exports"; status=1; }
[ "$needed" = "libc.so.6 " ] || { echo "needs: $needed(only libc.so.6 expected)"; status=1; }
[ $status -eq 0 ] && echo "SONAME $soname; exports: $exports; needs: $needed; no test-only functions"
exit $status
