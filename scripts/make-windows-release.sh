#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Windows release from the win32 and win64 builds, in build/windows-release/ (or in
# FILECRC_RELEASE_DIR, relative to the repository when not absolute):
#   filecrc-VERSION-windows.zip          x86/ and x64/ (filecrc.dll, filecrc.exe, filecrc.lib and
#                                        libfilecrc.dll.a each), include/filecrc.h, examples/
#                                        (compare.nsi, .cs, .py, .c, compare-plugin.nsi), README.md
#                                        for Windows users, CHANGELOG.md, LICENSE,
#                                        THIRD-PARTY-NOTICES.txt (what each PE file links in, from
#                                        its link map, and those parts' notices) and SHA256SUMS.txt
#                                        (every other file's SHA-256, by its path in the unpacked
#                                        folder); the NSIS plug-in in
#                                        nsis/Plugins/FLAVOUR/nsFileCRC.dll (x86-unicode, x86-ansi,
#                                        amd64-unicode) with nsis/Include/nsFileCRC.nsh,
#                                        nsis/Docs/nsFileCRC/ and nsis/Examples/nsFileCRC/
#   filecrc-VERSION-windows-symbols.zip  the install component filecrc_windows_symbols of both
#                                        builds: each PE file's PDB, beside its name
#   SHA256SUMS                           the SHA-256 of both archives, as downloaded beside it
# VERSION is the project's version. Each build installs its part (the install components
# filecrc_windows and filecrc_windows_symbols) into one tree, which is then signed, packed and
# checked.
# Reproducible: SOURCE_DATE_EPOCH (else the last commit's time) is the PE files' timestamp and
# every archive entry's time; two runs on one commit give the same bytes.
# Signing: with FILECRC_SIGN_PKCS12 naming a PKCS#12 file (certificate and key) and
# FILECRC_SIGN_PASSWORD_FILE a file holding its password, every PE file is signed with
# osslsigncode (SHA-256), the signing time being SOURCE_DATE_EPOCH; FILECRC_SIGN_TIMESTAMP_URL
# adds an RFC 3161 time-stamp from that server (a time-stamped release is not byte-reproducible:
# the server's answer differs from run to run). Without them the files stay unsigned.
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

# What each PE file links in, from the link maps beside the builds' files.
/usr/bin/python3 scripts/third-party-notices.py build/win32 build/win64 \
  >"$out/stage/$name/THIRD-PARTY-NOTICES.txt"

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

/usr/bin/python3 scripts/pack-windows-zip.py --sums SHA256SUMS.txt "$out/$name.zip" \
  "$out/stage/$name" "$SOURCE_DATE_EPOCH"
/usr/bin/python3 scripts/pack-windows-zip.py "$out/$name-symbols.zip" "$out/stage/$name-symbols" \
  "$SOURCE_DATE_EPOCH"
rm -rf "$out/stage"
(cd "$out" && sha256sum "$name.zip" "$name-symbols.zip" >SHA256SUMS)

scripts/check-windows-release.sh "$out/$name.zip" "$out/$name-symbols.zip"
