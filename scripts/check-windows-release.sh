#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Windows release archives against the win32 and win64 builds they were made from:
# the archive holds exactly the expected entries, sorted, each with the release's time, fixed
# attributes and no extra fields, its text files with CRLF line ends; each DLL, command and
# import library is the file the build's tests ran against (less its signature, when signed),
# for its folder's architecture; every PE file passes check-pe-files.py (hardening, call
# targets, exports, calling convention, sizes, imports, timestamps, checksums, and the PDB each
# file's CodeView record names, GUID and age, with its symbols); the header, the examples, the README, the
# changelog and the licence are the repository's, the third-party notices those the builds'
# link maps give, and the README speaks to Windows users only; each NSIS plug-in is the file its
# build made (less its signature, when signed); the symbols
# archive holds exactly what both builds install as filecrc_windows_symbols, no two entries of
# one name in one folder, and the PDB every PE file's CodeView record names
# (check-windows-symbols.py); the examples build from the unpacked archive as it stands
# (makensis, and the C example with both mingw-w64 toolchains, by the README's lines);
# SHA256SUMS beside the archives lists the two and verifies there, and the archive's
# SHA256SUMS.txt lists every other file of it and verifies in the unpacked folder, both by the
# README's command; the README's table of the PE files is the one pe-files-table.py prints, but
# for the sizes. With FILECRC_SIGN_PKCS12 set, every PE file carries a signature that
# osslsigncode verifies (against FILECRC_SIGN_CAFILE, when given); without it, none does.
# RELEASE.zip and SYMBOLS.zip are paths from the current directory, relative or absolute.
set -euo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
zip=$(absolute "${1:?usage: check-windows-release.sh RELEASE.zip SYMBOLS.zip}")
symbols_zip=$(absolute "${2:?usage: check-windows-release.sh RELEASE.zip SYMBOLS.zip}")
cd "$(dirname "$0")/.."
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
# The NSIS plug-in: one DLL per NSIS flavour, its include file, readme and example.
nsis_flavours=(x86-unicode x86-ansi amd64-unicode)
nsis_entries=("${nsis_flavours[@]/#/nsis/Plugins/}")
nsis_entries=("${nsis_entries[@]/%//nsFileCRC.dll}" nsis/Include/nsFileCRC.nsh
  nsis/Docs/nsFileCRC/readme.txt nsis/Examples/nsFileCRC/compare-plugin.nsi)
expect_entries "$zip" "$name" CHANGELOG.md LICENSE README.md THIRD-PARTY-NOTICES.txt SHA256SUMS.txt \
  include/filecrc.h "${examples[@]/#/examples/}" \
  x86/filecrc.dll x86/filecrc.exe x86/filecrc.lib x86/libfilecrc.dll.a \
  x64/filecrc.dll x64/filecrc.exe x64/filecrc.lib x64/libfilecrc.dll.a "${nsis_entries[@]}"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
# The symbols: what both builds install as filecrc_windows_symbols, whatever it is named.
component=$unpacked/component
for build in build/win32 build/win64; do
  cmake --install "$build" --prefix "$component/$name-symbols" \
    --component filecrc_windows_symbols >/dev/null
done
mapfile -t symbol_files < <(cd "$component/$name-symbols" && find . -type f | sed 's|^\./||')
[ ${#symbol_files[@]} -gt 0 ] || fail "the builds install no filecrc_windows_symbols"
expect_entries "$symbols_zip" "$name-symbols" "${symbol_files[@]}"

# SOURCE_DATE_EPOCH, else the last commit's time: the release's one time.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
/usr/bin/python3 - "$epoch" "$zip" "$symbols_zip" <<'PY' || fail "the archives' entries (above)"
import sys, time, zipfile
epoch = int(sys.argv[1])
want_time = time.gmtime(epoch)[:6]
want_time = want_time[:5] + (want_time[5] - want_time[5] % 2,)
text = (".md", ".txt", ".h", ".c", ".cs", ".py", ".nsi", ".nsh", "LICENSE")
faults = 0
for path in sys.argv[2:]:
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [i.filename for i in infos]
        if names != sorted(names):
            print(f"{path}: entries not sorted"); faults += 1
        for i in infos:
            mode = i.external_attr >> 16
            if i.date_time != want_time or i.extra or mode not in (0o40755, 0o100644, 0o100755):
                print(f"{path}: {i.filename}: time {i.date_time}, extra {i.extra!r}, mode {mode:o}")
                faults += 1
            if i.filename.endswith(text):
                data = archive.read(i)
                if data.count(b"\n") != data.count(b"\r\n"):
                    print(f"{path}: {i.filename}: not CRLF throughout"); faults += 1
sys.exit(1 if faults else 0)
PY

(cd "$unpacked" && cmake -E tar xf "$zip" && cmake -E tar xf "$symbols_zip")
root=$unpacked/$name
symbols=$unpacked/$name-symbols

same() { cmp -s "$1" "$2" || fail "${1#"$unpacked"/} differs from $2"; }
# A PE file: the build's; when signed, one whose signature verifies and that is the build's
# without it.
same_pe() {
  if [ -n "${FILECRC_SIGN_PKCS12:-}" ]; then
    local ca=() unsigned
    [ -z "${FILECRC_SIGN_CAFILE:-}" ] || ca=(-CAfile "$FILECRC_SIGN_CAFILE")
    osslsigncode verify "${ca[@]}" -in "$1" >"$unpacked/verify.log" 2>&1 ||
      { cat "$unpacked/verify.log"; fail "${1#"$unpacked"/}: osslsigncode verify"; }
    unsigned=$(mktemp -p "$unpacked")
    osslsigncode remove-signature -in "$1" -out "$unsigned.exe" >/dev/null
    same "$unsigned.exe" "$2"
  else
    same "$1" "$2"
  fi
}
# A text file: the repository's, with CRLF line ends.
same_text() {
  sed 's/$/\r/' "$2" | cmp -s "$1" - || fail "${1#"$unpacked"/} is not $2 with CRLF line ends"
}
same_text "$root/LICENSE" LICENSE
same_text "$root/CHANGELOG.md" CHANGELOG.md
/usr/bin/python3 scripts/third-party-notices.py build/win32 build/win64 >"$unpacked/notices.txt" ||
  fail "third-party-notices.py"
same_text "$root/THIRD-PARTY-NOTICES.txt" "$unpacked/notices.txt"
same_text "$root/README.md" docs/README-windows.md
same_text "$root/include/filecrc.h" include/filecrc.h
for example in "${examples[@]}"; do
  same_text "$root/examples/$example" "examples/$example"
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
  for file in filecrc.lib libfilecrc.dll.a; do
    same "$dir/$file" "$build/$file"
  done
  for file in filecrc.dll filecrc.exe; do
    same_pe "$dir/$file" "$build/$file"
  done
  command_header=$("$objdump" -p "$dir/filecrc.exe")
  grep -q "file format pei-$machine\$" <<<"$command_header" || fail "$arch/filecrc.exe is not pei-$machine"
  # The command carries the library's code, so that it runs wherever it is copied.
  if grep -q 'DLL Name: filecrc.dll' <<<"$command_header"; then
    fail "$arch/filecrc.exe imports filecrc.dll"
  fi

  for library in filecrc.lib libfilecrc.dll.a; do
    # Short import members read as pei-MACHINE, the others as pe-MACHINE.
    machines=$("$objdump" -f "$dir/$library" | sed -n 's/.*file format pei\{0,1\}-//p' | sort -u)
    [ "$machines" = "$machine" ] || fail "$arch/$library: members for" $machines", not $machine"
    library_symbols=$("$nm" "$dir/$library")
    grep -Eq " $import_symbol\$" <<<"$library_symbols" || fail "$arch/$library: no $import_symbol"
  done
done
diff -r "$component/$name-symbols" "$symbols" >/dev/null ||
  fail "the symbols archive's files are not those the builds install"
/usr/bin/python3 scripts/check-windows-symbols.py "$zip" "$symbols_zip" || fail "check-windows-symbols.py"

# The NSIS plug-ins: each the file its build's tests ran against; the include file, readme and
# example the repository's.
same_text "$root/nsis/Include/nsFileCRC.nsh" nsis/nsFileCRC.nsh
same_text "$root/nsis/Docs/nsFileCRC/readme.txt" nsis/Docs/nsFileCRC/readme.txt
same_text "$root/nsis/Examples/nsFileCRC/compare-plugin.nsi" examples/compare-plugin.nsi
for flavour in "${nsis_flavours[@]}"; do
  case "$flavour" in
    amd64-unicode) build=build/win64 ;;
    *) build=build/win32 ;;
  esac
  plugin=nsis/Plugins/$flavour/nsFileCRC.dll
  same_pe "$root/$plugin" "$build/$plugin"
done

# SHA256SUMS: the two archives, verified beside them as downloaded; SHA256SUMS.txt: every other
# file of the archive, verified in the unpacked folder (before the examples are built there).
# Each by the command the README gives.
sums=$(dirname "$zip")/SHA256SUMS
if [ -f "$sums" ]; then
  listed=$(awk '{print $2}' "$sums" | LC_ALL=C sort)
  downloads=$(printf '%s\n' "$(basename "$zip")" "$(basename "$symbols_zip")" | LC_ALL=C sort)
  [ "$listed" = "$downloads" ] || fail "SHA256SUMS lists:"$'\n'"$listed"$'\n'"not the downloads:"$'\n'"$downloads"
  mkdir "$unpacked/downloads"
  cp "$zip" "$symbols_zip" "$sums" "$unpacked/downloads/"
  (cd "$unpacked/downloads" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS beside the archives"
else
  fail "no SHA256SUMS beside $(basename "$zip")"
fi
listed=$(sed 's/\r$//' "$root/SHA256SUMS.txt" | awk '{print $2}')
held=$(cd "$root" && find . -type f ! -name SHA256SUMS.txt | sed 's|^\./||' | LC_ALL=C sort)
[ "$listed" = "$held" ] || fail "SHA256SUMS.txt lists:"$'\n'"$listed"$'\n'"the folder holds:"$'\n'"$held"
(cd "$root" && sha256sum --quiet -c SHA256SUMS.txt) || fail "sha256sum -c SHA256SUMS.txt in the unpacked folder"
for command in "sha256sum -c SHA256SUMS" "sha256sum -c SHA256SUMS.txt" "Get-FileHash"; do
  for readme in README.md docs/README-windows.md; do
    grep -qF -- "$command" "$readme" || fail "$readme does not say \`$command\`"
  done
done

# The README's table of the PE files, sizes aside (they move with every change
# of code), read before the examples are built beside them.
/usr/bin/python3 scripts/pe-files-table.py "$root" | tee "$unpacked/table.md"
without_sizes() { grep -E '^\| `[^`]*\.(dll|exe)` \|' "$1" | awk -F'|' -v OFS='|' '{$3 = ""; print}'; }
[ "$(without_sizes "$unpacked/table.md")" = "$(without_sizes docs/README-windows.md)" ] ||
  fail "docs/README-windows.md's table of the PE files is not the one above (sizes aside)"

# The examples build in the unpacked archive's examples/ as the README says: makensis finds the
# DLL relative to the script; the C example links against each width's import library.
(
  cd "$root/examples"
  if command -v makensis >/dev/null; then
    makensis -V2 -WX compare.nsi >"$unpacked/makensis.log" 2>&1 && [ -f compare-setup.exe ] ||
      { cat "$unpacked/makensis.log"; fail "makensis compare.nsi, in the unpacked archive"; }
    # The plug-in's example, for each width (the ANSI plug-in is the script's choice to make),
    # in one folder: each target's installer stands beside the other's.
    for target in x86-unicode amd64-unicode; do
      makensis -V2 -WX "-XTarget $target" compare-plugin.nsi >"$unpacked/makensis.log" 2>&1 ||
        { cat "$unpacked/makensis.log"; fail "makensis -XTarget $target compare-plugin.nsi, in the unpacked archive"; }
    done
    [ -f compare-plugin-setup-x86.exe ] && [ -f compare-plugin-setup-amd64.exe ] ||
      fail "compare-plugin.nsi's x86 and amd64 installers do not stand side by side"
  else
    echo "makensis not found: the NSIS example is not built"
  fi
  x86_64-w64-mingw32-gcc -municode -I../include compare.c -L../x64 -lfilecrc -o compare-x64.exe ||
    fail "the C example, with x86_64-w64-mingw32-gcc in the unpacked archive"
  i686-w64-mingw32-gcc -municode -I../include compare.c -L../x86 -lfilecrc -o compare-x86.exe ||
    fail "the C example, with i686-w64-mingw32-gcc in the unpacked archive"
  exit "$failures"
) || failures=$((failures + $?))

/usr/bin/python3 scripts/check-pe-files.py --timestamp "$epoch" --symbols "$symbols" "$root" ||
  fail "check-pe-files.py"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "$(basename "$zip"): every entry checked; $(basename "$symbols_zip"): the PDBs the PE files name; SHA256SUMS and SHA256SUMS.txt verify"
