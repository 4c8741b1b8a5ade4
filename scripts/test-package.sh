#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes up the Linux library from a build tree one way, as its users would, in WORK (emptied
# first), and checks what comes out:
#   find-package  cmake --install into a prefix; a project finds it with
#                 find_package(filecrc 1.0 CONFIG REQUIRED), builds and runs; asking for 2.0 fails
#   pkg-config    the same prefix, a host compiled with `pkg-config --cflags --libs filecrc`
#   subproject    a project adds the source tree with add_subdirectory and links filecrc::filecrc;
#                 no tests built, nothing of filecrc's installed
#   deb           cpack -G DEB: the package's file name, contents and fields; its command runs
# Usage: scripts/test-package.sh WAY BUILD_DIR WORK. Exits 77 when a tool it needs is missing.
set -euo pipefail
way=${1:?usage: $0 WAY BUILD_DIR WORK}
build=$(realpath "${2:?usage: $0 WAY BUILD_DIR WORK}")
work=${3:?usage: $0 WAY BUILD_DIR WORK}
source=$(realpath "$(dirname "$0")/..")
consumers=$source/tests/package
samples=$source/samples

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed"; exit 77; }; }
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

# A cross build's programs run under its emulator (FILECRC_EMULATOR, its words), which is given
# the guest's LD_LIBRARY_PATH: the target's own libraries (FILECRC_TARGET_LIBRARY_PATH) first.
# Its consumers are configured with its toolchain file (FILECRC_TOOLCHAIN_FILE).
emulator=${FILECRC_EMULATOR:-}
toolchain=()
[ -n "${FILECRC_TOOLCHAIN_FILE:-}" ] && toolchain=("-DCMAKE_TOOLCHAIN_FILE=$FILECRC_TOOLCHAIN_FILE")
run_target() {
  if [ -z "$emulator" ]; then "$@"; return; fi
  local guest_path=${FILECRC_TARGET_LIBRARY_PATH:-}${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  # shellcheck disable=SC2086 # the emulator's words
  $emulator ${guest_path:+-E "LD_LIBRARY_PATH=$guest_path"} "$@"
}
# The libraries a program loads, as ldd lists them.
list_loaded() {
  if [ -z "$emulator" ]; then ldd "$1"; return; fi
  local guest_path=${FILECRC_TARGET_LIBRARY_PATH:-}${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  # shellcheck disable=SC2086
  $emulator ${guest_path:+-E "LD_LIBRARY_PATH=$guest_path"} -E LD_TRACE_LOADED_OBJECTS=1 "$1"
}

# A host program run on the samples: the same pair gives 0, a changed copy gives 1.
check_consumer() {
  local consumer=$1 status
  run_target "$consumer" "$samples/fox.txt" "$samples/fox-copy.txt" >/dev/null ||
    fail "$consumer: the same files did not compare as the same"
  status=0; run_target "$consumer" "$samples/fox.txt" "$samples/fox-changed.txt" >/dev/null || status=$?
  [ "$status" -eq 1 ] || fail "$consumer: different files gave exit status $status, not 1"
}

# The library the host loads when it runs is the one under $1.
check_loads_from() {
  local consumer=$1 directory=$2 loaded
  loaded=$(list_loaded "$consumer" | awk '$1 == "libfilecrc.so.1" {print $3}')
  [ -n "$loaded" ] && loaded=$(realpath "$loaded")
  [[ $loaded == "$directory"/* ]] || fail "$consumer loads libfilecrc.so.1 from '$loaded', not $directory"
}

# Installs the build tree into $work/prefix and checks the layout a user relies on.
install_prefix() {
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  local major=${version%%.*} full
  full=$(cut -d. -f1-3 <<<"$version")
  [ "$(readlink "$prefix/lib/libfilecrc.so")" = "libfilecrc.so.$major" ] ||
    fail "lib/libfilecrc.so is not a link to libfilecrc.so.$major"
  [ "$(readlink "$prefix/lib/libfilecrc.so.$major")" = "libfilecrc.so.$full" ] ||
    fail "lib/libfilecrc.so.$major is not a link to libfilecrc.so.$full"
  for file in "lib/libfilecrc.so.$full" include/filecrc.h bin/filecrc share/doc/filecrc/LICENSE \
              lib/cmake/filecrc/filecrcConfig.cmake lib/cmake/filecrc/filecrcConfigVersion.cmake \
              lib/cmake/filecrc/filecrcTargets.cmake lib/pkgconfig/filecrc.pc; do
    [ -f "$prefix/$file" ] || fail "the install lacks $file"
  done
  check_consumer "$prefix/bin/filecrc"
  check_loads_from "$prefix/bin/filecrc" "$prefix/lib"
}

case "$way" in
  find-package)
    need cmake
    install_prefix
    cmake -S "$consumers/find_package" -B "$work/consumer" "${toolchain[@]}" \
      -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/consumer" >/dev/null
    check_consumer "$work/consumer/consumer"
    check_loads_from "$work/consumer/consumer" "$prefix/lib"
    if cmake -S "$consumers/find_package" -B "$work/consumer-2" "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
         -DWANTED_VERSION=2.0 >"$work/consumer-2.log" 2>&1; then
      fail "find_package(filecrc 2.0) accepted version $version"
    fi
    ;;
  pkg-config)
    need pkg-config
    install_prefix
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    [ "$(pkg-config --modversion filecrc)" = "$version" ] ||
      fail "pkg-config gives version $(pkg-config --modversion filecrc), not $version"
    pkg-config --exists 'filecrc >= 1.0' || fail "pkg-config: filecrc >= 1.0 not found"
    # shellcheck disable=SC2046 # the flags are words
    "${CC:-cc}" ${CFLAGS:-} -o "$work/consumer" "$consumers/consumer.c" $(pkg-config --cflags --libs filecrc)
    LD_LIBRARY_PATH=$prefix/lib check_consumer "$work/consumer"
    LD_LIBRARY_PATH=$prefix/lib check_loads_from "$work/consumer" "$prefix/lib"
    ;;
  subproject)
    need cmake
    cmake -S "$consumers/subproject" -B "$work/consumer" "${toolchain[@]}" \
      -DFILECRC_SOURCE_DIR="$source" >/dev/null
    cmake --build "$work/consumer" -j4 >/dev/null
    check_consumer "$work/consumer/consumer"
    check_loads_from "$work/consumer/consumer" "$work/consumer/filecrc"
    # Below another project its tests are not built, no package configuration is written, and
    # installing that project installs nothing of filecrc's.
    [ ! -e "$work/consumer/filecrc/tests" ] || fail "the subproject built its tests"
    cmake --install "$work/consumer" --prefix "$work/prefix" >/dev/null
    [ -z "$(find "$work/prefix" -name '*filecrc*' 2>/dev/null)" ] ||
      fail "installing the host project installed filecrc's files"
    [ ! -e "$work/consumer/CPackConfig.cmake" ] || fail "the subproject wrote a CPack configuration"
    ;;
  deb)
    need cpack; need dpkg-deb; need dpkg-shlibdeps
    # cpack's dependency list asks dpkg for the host's libraries; a cross build's packages are
    # dpkg-buildpackage's.
    if [ -n "$emulator" ]; then echo "SKIP: a cross build: packaged by dpkg-buildpackage -a"; exit 77; fi
    (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
    architecture=$(dpkg --print-architecture)
    debs=("$work"/*.deb)
    [ ${#debs[@]} -eq 1 ] || fail "cpack wrote ${#debs[@]} packages: ${debs[*]}"
    deb=${debs[0]}
    [ "$(basename "$deb")" = "filecrc_${version}_${architecture}.deb" ] ||
      fail "the package is $(basename "$deb"), not filecrc_${version}_${architecture}.deb"

    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    full=$(cut -d. -f1-3 <<<"$version")
    for entry in "./usr/lib/libfilecrc.so.$full" ./usr/lib/libfilecrc.so.1 ./usr/lib/libfilecrc.so \
                 ./usr/include/filecrc.h ./usr/bin/filecrc ./usr/lib/pkgconfig/filecrc.pc \
                 ./usr/lib/cmake/filecrc/filecrcConfig.cmake \
                 ./usr/lib/cmake/filecrc/filecrcConfigVersion.cmake \
                 ./usr/lib/cmake/filecrc/filecrcTargets.cmake \
                 ./usr/share/doc/filecrc/copyright; do
      grep -qxF "$entry" <<<"$contents" || fail "the package lacks $entry"
    done

    info=$(dpkg-deb -I "$deb")
    field() { sed -n "s/^ $1: //p" <<<"$info"; }
    [ "$(field Package)" = filecrc ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
    [ "$(field Maintainer)" = "The filecrc developers" ] || fail "Maintainer: $(field Maintainer)"
    [ "$(field Section)" = libs ] || fail "Section: $(field Section)"
    [ -n "$(field Description)" ] || fail "no Description"
    depends=$(field Depends | tr ',' '\n' | awk '{print $1}')
    for dependency in libc6 libstdc++6 libgcc-s1; do
      grep -qxF "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $(field Depends)"
    done
    grep -q '^ shlibs$\| shlibs ' <<<"$info" || fail "the package has no shlibs file"

    # Unpacked anywhere, the command finds the library beside it under usr/.
    dpkg-deb -x "$deb" "$work/root"
    check_consumer "$work/root/usr/bin/filecrc"
    check_loads_from "$work/root/usr/bin/filecrc" "$work/root/usr/lib"
    ;;
  *) echo "usage: $0 find-package|pkg-config|subproject|deb BUILD_DIR WORK" >&2; exit 2 ;;
esac
echo "$way: passed"
