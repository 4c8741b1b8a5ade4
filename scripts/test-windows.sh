#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a Windows DLL, the command and the test programs (preset win32: 32-bit, or win64:
# 64-bit), then runs the tests under Wine: headless, in a prefix of the preset's own inside its
# build directory (WINEARCH win32 or win64), without the Mono and Gecko installs, and with the
# wineserver ended afterwards. Arguments after the preset go to CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: test-windows.sh win32|win64 [ctest arguments]}
shift
case "$preset" in
  win32|win64) ;;
  *) echo "usage: test-windows.sh win32|win64 [ctest arguments]" >&2; exit 2 ;;
esac

cmake --preset "$preset"
cmake --build --preset "$preset"

# The same environment as the preset's test preset, for the steps before CTest.
export WINEPREFIX="$PWD/build/$preset/wineprefix" WINEARCH=$preset
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" WINEDEBUG=fixme-all LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"

# A persistent wineserver started apart from CTest: otherwise CTest waits on the processes it
# leaves behind. Ended afterwards, unless it was already serving this prefix for another run.
# The prefix is made once, before any test program's first start.
if wineserver -p </dev/null >/dev/null 2>&1; then
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
fi
wine wineboot --init </dev/null >/dev/null 2>&1

ctest --preset "$preset" "$@"
