#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a Windows DLL, the command and the test programs (preset win32: 32-bit, or win64:
# 64-bit), then runs the tests under Wine. The build tree owns its Wine prefix
# (cmake/wine-prefix.cmake): CTest makes it before the first test that needs it and ends its
# wineserver after the last. Arguments after the preset go to CTest.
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
ctest --preset "$preset" "$@"
