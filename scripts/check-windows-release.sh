#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Windows release archives against the win32 and win64 builds they were made from:
# the archive holds exactly the expected entries; each DLL, command and import library is the
# file the build's tests ran against, for its folder's architecture, and each DLL passes
# check-dll.sh; the header, the examples, the README and the licence are the repository's, and
# the README speaks to Windows users only; each NSIS plug-in passes check-nsis-plugin.sh; the
# examples build from the unpacked archive as it stands (makensis, and the C example with both mingw-w64 toolchains, by the README's lines);
# the symbols archive holds, for each DLL, the debug file its .gnu_debuglink names, with the
# checksum it records.
set -euo pipefail
cd "$(dirname "$0")/.."
zip=${1:?usage: check-windows-release.sh RELEASE.zip SYMBOLS.zip}
symbols_zip=${2:?usage: check-windows-release.sh RELEASE.zip SYMBOLS.zip}
objdump=x86_64-w64-mingw32-objdump  # reads 32-bit and 64-bit PE files alike
nm=x86_64-w64-mingw32-nm
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

name=$(basename "$zip" .zip)
[ "$(basename "$symbols_zip" .zip)" = "$name-symbols" ] ||
  fail "symbols archive $(basename "$symbols_zip") is not $name-symbols.zip"
version=$(sed -En 's/^project\(filecrc VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ "$name" = "filecrc-$version-windows" ] || fail "archive name $name, not filecrc-$version-windows"

# Every file entry, in order; directories are left out.
entries() { cmake -E tar tf "$1" | grep -v '/$' | LC_ALL=C sort; }
expect_entries() {
  local archive=$1 top=$2; shift 2
  local expected
  expected=$(printf "$top/%s\n" "$@" | LC_ALL=C sort)
  [ "$(entries "$archive")" = "$expected" ] ||
    fail "$(basename "$archive") holds:"$'\n'"$(entries "$archive")"$'\n'"expected:"$'\n'"$expected"
}
examples=(compare.nsi compare.cs compare.py compare.c compare-plugin.nsi)
# The NSIS plug-in: one DLL per NSIS flavour, and its include file.
nsis_flavours=(x86-unicode x86-ansi amd64-unicode)
nsis_entries=("${nsis_flavours[@]/#/nsis/Plugins/}")
nsis_entries=("${nsis_entries[@]/%//nsFileCRC.dll}" nsis/Include/nsFileCRC.nsh)
expect_entries "$zip" "$name" LICENSE README.md include/filecrc.h "${examples[@]/#/examples/}" \
  x86/filecrc.dll x86/filecrc.exe x86/filecrc.lib x86/libfilecrc.dll.a \
  x64/filecrc.dll x64/filecrc.exe x64/filecrc.lib x64/libfilecrc.dll.a "${nsis_entries[@]}"
expect_entries "$symbols_zip" "$name-symbols" x86/filecrc.dll.debug x64/filecrc.dll.debug

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip" && cmake -E tar xf "$OLDPWD/$symbols_zip")
root=$unpacked/$name
symbols=$unpacked/$name-symbols

same() { cmp -s "$1" "$2" || fail "${1#"$unpacked"/} differs from $2"; }
same "$root/LICENSE" LICENSE
same "$root/README.md" docs/README-windows.md
same "$root/include/filecrc.h" include/filecrc.h
for example in "${examples[@]}"; do
  same "$root/examples/$example" "examples/$example"
done
# Nothing of building from source or of Linux packages.
if grep -n -i -w -E 'debian|apt|apt-get|dpkg|cmake|preset|wine' "$root/README.md"; then
  fail "README.md speaks of building or of Linux packages (the lines above)"
fi

for arch in x86 x64; do
  case "$arch" in
    x86) build=build/win32 machine=i386 import_symbol=__imp__CheckFileCRC_VC ;;
    x64) build=build/win64 machine=x86-64 import_symbol=__imp_CheckFileCRC_VC ;;
  esac
  dir=$root/$arch
  for file in filecrc.dll filecrc.exe filecrc.lib libfilecrc.dll.a; do
    same "$dir/$file" "$build/$file"
  done
  scripts/check-dll.sh "$arch" "$dir/filecrc.dll" "$symbols/$arch/filecrc.dll.debug" || fail "$arch/filecrc.dll: check-dll.sh"
  command_header=$("$objdump" -p "$dir/filecrc.exe")
  grep -q "file format pei-$machine\$" <<<"$command_header" || fail "$arch/filecrc.exe is not pei-$machine"
  grep -q 'DLL Name: filecrc.dll' <<<"$command_header" || fail "$arch/filecrc.exe does not import filecrc.dll"

  for library in filecrc.lib libfilecrc.dll.a; do
    # Short import members read as pei-MACHINE, the others as pe-MACHINE.
    machines=$("$objdump" -f "$dir/$library" | sed -n 's/.*file format pei\{0,1\}-//p' | sort -u)
    [ "$machines" = "$machine" ] || fail "$arch/$library: members for" $machines", not $machine"
    library_symbols=$("$nm" "$dir/$library")
    grep -Eq " $import_symbol\$" <<<"$library_symbols" || fail "$arch/$library: no $import_symbol"
  done

  # .gnu_debuglink: the debug file's name, zero padding to 4 bytes, then its CRC-32 (little end).
  link=$unpacked/$arch.debuglink
  x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$link" "$dir/filecrc.dll" \
    "$unpacked/$arch.scratch"
  debug=$symbols/$arch/filecrc.dll.debug
  python3 - "$link" "$debug" <<'PY' || fail "$arch/filecrc.dll: .gnu_debuglink does not name $arch/filecrc.dll.debug"
import struct, sys, zlib
link = open(sys.argv[1], "rb").read()
debug = open(sys.argv[2], "rb").read()
name = link[:link.index(b"\0")]
(crc,) = struct.unpack("<I", link[-4:])
sys.exit(0 if name == b"filecrc.dll.debug" and crc == zlib.crc32(debug) else 1)
PY
  debug_symbols=$("$nm" "$debug")
  grep -Eq ' T _?CheckFileCRC_VC$' <<<"$debug_symbols" || fail "$arch/filecrc.dll.debug: no symbols"
  debug_sections=$("$objdump" -h "$debug")
  grep -q ' \.debug_info ' <<<"$debug_sections" || fail "$arch/filecrc.dll.debug: no .debug_info"
done

# The NSIS plug-ins: each the file its build's tests ran against, and passing its static check
# (exports, imports, size); the include file the repository's.
same "$root/nsis/Include/nsFileCRC.nsh" nsis/nsFileCRC.nsh
for flavour in "${nsis_flavours[@]}"; do
  case "$flavour" in
    amd64-unicode) build=build/win64 ;;
    *) build=build/win32 ;;
  esac
  plugin=nsis/Plugins/$flavour/nsFileCRC.dll
  same "$root/$plugin" "$build/$plugin"
  scripts/check-nsis-plugin.sh "$flavour" "$root/$plugin" || fail "$plugin: check-nsis-plugin.sh"
done

# The examples build in the unpacked archive's examples/ as the README says: makensis finds the
# DLL relative to the script; the C example links against each width's import library.
(
  cd "$root/examples"
  if command -v makensis >/dev/null; then
    makensis -V2 -WX compare.nsi >"$unpacked/makensis.log" 2>&1 && [ -f compare-setup.exe ] ||
      { cat "$unpacked/makensis.log"; fail "makensis compare.nsi, in the unpacked archive"; }
    # The plug-in's example, for each width (the ANSI plug-in is the script's choice to make).
    for target in x86-unicode amd64-unicode; do
      rm -f compare-plugin-setup.exe
      makensis -V2 -WX "-XTarget $target" compare-plugin.nsi >"$unpacked/makensis.log" 2>&1 &&
        [ -f compare-plugin-setup.exe ] ||
        { cat "$unpacked/makensis.log"; fail "makensis -XTarget $target compare-plugin.nsi, in the unpacked archive"; }
    done
  else
    echo "makensis not found: the NSIS example is not built"
  fi
  x86_64-w64-mingw32-gcc -municode -I../include compare.c -L../x64 -lfilecrc -o compare.exe ||
    fail "the C example, with x86_64-w64-mingw32-gcc in the unpacked archive"
  i686-w64-mingw32-gcc -municode -I../include compare.c -L../x86 -lfilecrc -o compare.exe ||
    fail "the C example, with i686-w64-mingw32-gcc in the unpacked archive"
  exit "$failures"
) || failures=$((failures + $?))

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "$(basename "$zip"): every entry checked; $(basename "$symbols_zip"): the debug files the DLLs name"
