#!/usr/bin/env bash
# Builds the 32-bit Windows DLL, the command and the test programs (preset win32), then runs the
# tests under Wine: headless, in a prefix of their own inside the build directory, without the
# Mono and Gecko installs, and with the wineserver ended afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset win32
cmake --build --preset win32

# The same environment as the win32 test preset, for the steps before CTest.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEARCH=win32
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

ctest --preset win32 "$@"

# The release archive, and what a Windows host needs from it.
(cd build/win32 && cpack --config CPackConfig.cmake >/dev/null)
contents=$(cmake -E tar tf build/win32/filecrc-*-win32.zip)
for entry in filecrc.dll include/filecrc.h lib/filecrc.def lib/libfilecrc.dll.a lib/filecrc.lib \
             README.md; do
  grep -q "/$entry\$" <<<"$contents" || { echo "the release archive lacks $entry"; exit 1; }
done
echo "release archive: $(ls build/win32/filecrc-*-win32.zip)"
