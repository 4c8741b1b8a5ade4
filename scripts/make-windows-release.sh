#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Windows release from the win32 and win64 builds, in build/windows-release/ (or in
# FILECRC_RELEASE_DIR, relative to the repository when not absolute):
#   filecrc-VERSION-windows.zip          x86/ and x64/ (filecrc.dll, filecrc.exe, filecrc.lib and
#                                        libfilecrc.dll.a each), include/filecrc.h, examples/
#                                        (compare.nsi, .cs, .py, .c, compare-plugin.nsi), README.md
#                                        for Windows users, CHANGELOG.md and LICENSE, and
#                                        THIRD-PARTY-NOTICES.txt while filecrc.exe links
#                                        winpthreads or libstdc++; the NSIS plug-in in
#                                        nsis/Plugins/FLAVOUR/nsFileCRC.dll (x86-unicode, x86-ansi,
#                                        amd64-unicode) with nsis/Include/nsFileCRC.nsh
#   filecrc-VERSION-windows-symbols.zip  x86/filecrc.pdb and x64/filecrc.pdb, the PDBs each DLL's
#                                        CodeView record names
#   SHA256SUMS                           both archives and every file in them, by the path the
#                                        archives unpack to
# VERSION is the project's version. Each build installs its part (the install components
# filecrc_windows and filecrc_windows_symbols) into one tree, which is then signed, packed and
# checked.
# Reproducible: SOURCE_DATE_EPOCH (else the last commit's time) is the PE files' timestamp and
# every archive entry's time; two runs on one commit give the same bytes.
# Signing: with FILECRC_SIGN_PKCS12 naming a PKCS#12 file (certificate and key) and
# FILECRC_SIGN_PASSWORD_FILE a file holding its password, every PE file is signed with
# osslsigncode (SHA-256), the signing time being SOURCE_DATE_EPOCH; FILECRC_SIGN_TIMESTAMP_URL
# adds an RFC 3161 time-stamp from that server. Without them the files stay unsigned.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

version=
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  # The release's targets alone (with the NSIS plug-in's flavours of this width), with
  # CMAKE_BUILD_PARALLEL_LEVEL jobs (4 when unset).
  cmake --build "build/$preset" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" \
    --target filecrc filecrc_msvc_import_library filecrc_command nsfilecrc_plugins
  built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")
  [ -n "$built" ] || { echo "build/$preset names no project version" >&2; exit 1; }
  [ -z "$version" ] || [ "$version" = "$built" ] ||
    { echo "build/win32 is version $version, build/win64 $built" >&2; exit 1; }
  version=$built
done

out=${FILECRC_RELEASE_DIR:-build/windows-release}
name=filecrc-$version-windows
rm -rf "$out"
mkdir -p "$out/stage"
for preset in win32 win64; do
  cmake --install "build/$preset" --prefix "$out/stage/$name" --component filecrc_windows \
    >/dev/null
  cmake --install "build/$preset" --prefix "$out/stage/$name-symbols" \
    --component filecrc_windows_symbols >/dev/null
done

# The command's statically linked runtime, known by the strings it carries: winpthreads by its
# sources' paths, libstdc++ by its type names. Where either is in, the notices go beside it.
for exe in "$out/stage/$name"/x86/filecrc.exe "$out/stage/$name"/x64/filecrc.exe; do
  if grep -a -q -e 'winpthreads/src/' -e 'St9exception' "$exe"; then
    cp res/THIRD-PARTY-NOTICES.md "$out/stage/$name/THIRD-PARTY-NOTICES.txt"
  fi
done

if [ -n "${FILECRC_SIGN_PKCS12:-}" ]; then
  : "${FILECRC_SIGN_PASSWORD_FILE:?FILECRC_SIGN_PKCS12 is set: FILECRC_SIGN_PASSWORD_FILE names its password file}"
  timestamp=()
  [ -z "${FILECRC_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$FILECRC_SIGN_TIMESTAMP_URL")
  for pe in "$out/stage/$name"/x86/*.{dll,exe} "$out/stage/$name"/x64/*.{dll,exe} \
           "$out/stage/$name"/nsis/Plugins/*/*.dll; do
    osslsigncode sign -pkcs12 "$FILECRC_SIGN_PKCS12" -readpass "$FILECRC_SIGN_PASSWORD_FILE" \
      -h sha256 -n filecrc -time "$SOURCE_DATE_EPOCH" "${timestamp[@]}" \
      -in "$pe" -out "$pe.signed" >/dev/null
    mv "$pe.signed" "$pe"
    echo "signed ${pe#"$out/stage/"}"
  done
fi

for archive in "$name" "$name-symbols"; do
  /usr/bin/python3 scripts/pack-windows-zip.py "$out/$archive.zip" "$out/stage/$archive" \
    "$SOURCE_DATE_EPOCH"
done
rm -rf "$out/stage"

# The checksums of the archives and of every file they hold, as the archives unpack.
(
  cd "$out"
  listing=$(mktemp -d)
  trap 'rm -rf "$listing"' EXIT
  mkdir "$listing/tree"
  (cd "$listing/tree" && for archive in "$name" "$name-symbols"; do
     cmake -E tar xf "$OLDPWD/$archive.zip"
   done && find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum) >"$listing/SHA256SUMS"
  sha256sum "$name.zip" "$name-symbols.zip" | cat - "$listing/SHA256SUMS" >SHA256SUMS
)

scripts/check-windows-release.sh "$out/$name.zip" "$out/$name-symbols.zip"
