#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Windows release from the win32 and win64 builds, in build/windows-release/:
#   filecrc-VERSION-windows.zip          x86/ and x64/ (filecrc.dll, filecrc.exe, filecrc.lib and
#                                        libfilecrc.dll.a each), include/filecrc.h, examples/
#                                        (compare.nsi, .cs, .py, .c, compare-plugin.nsi), README.md
#                                        for Windows users and LICENSE; the NSIS plug-in in
#                                        nsis/Plugins/FLAVOUR/nsFileCRC.dll (x86-unicode, x86-ansi,
#                                        amd64-unicode) with nsis/Include/nsFileCRC.nsh
#   filecrc-VERSION-windows-symbols.zip  x86/filecrc.dll.debug and x64/filecrc.dll.debug, the
#                                        files each DLL names in its .gnu_debuglink
# VERSION is the project's version. Each build installs its part (the install components
# filecrc_windows and filecrc_windows_symbols) into one tree, which is then packed and checked.
set -euo pipefail
cd "$(dirname "$0")/.."

version=
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target filecrc filecrc_msvc_import_library filecrc_command
  # The NSIS plug-in's flavours of this width.
  cmake --build --preset "$preset" --target nsfilecrc_plugins
  built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")
  [ -n "$built" ] || { echo "build/$preset names no project version" >&2; exit 1; }
  [ -z "$version" ] || [ "$version" = "$built" ] ||
    { echo "build/win32 is version $version, build/win64 $built" >&2; exit 1; }
  version=$built
done

out=build/windows-release
name=filecrc-$version-windows
rm -rf "$out"
mkdir -p "$out/stage"
for preset in win32 win64; do
  cmake --install "build/$preset" --prefix "$out/stage/$name" --component filecrc_windows \
    >/dev/null
  cmake --install "build/$preset" --prefix "$out/stage/$name-symbols" \
    --component filecrc_windows_symbols >/dev/null
done
for archive in "$name" "$name-symbols"; do
  (cd "$out/stage" && cmake -E tar cf "../$archive.zip" --format=zip "$archive")
done
rm -rf "$out/stage"

scripts/check-windows-release.sh "$out/$name.zip" "$out/$name-symbols.zip"
