#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes up the Linux library from a build tree one way, as its users would, in WORK (emptied
# first), and checks what comes out:
#   find-package  cmake --install into a prefix; a project finds it with
#                 find_package(filecrc 1.0 CONFIG REQUIRED), builds and runs; asking for 2.0 fails
#   pkg-config    the same prefix, a host compiled with `pkg-config --cflags --libs filecrc`
#   subproject    a project adds the source tree with add_subdirectory and links filecrc::filecrc;
#                 filecrc optimized when the project sets no build type; no tests built,
#                 nothing of filecrc's installed
#   static        the source tree configured again with BUILD_SHARED_LIBS=OFF (the build tree's
#                 compilers and toolchain file), built and installed into a prefix: libfilecrc.a
#                 and no shared library; a find_package host and a pkg-config host link it in,
#                 load no libfilecrc, and are compiled with FILECRC_STATIC
#   debian        dpkg-buildpackage -b -us -uc in a copy of the source tree (WORK/src, so that
#                 the packages land in WORK), which runs the unit suites in dh_auto_test and,
#                 through debhelper, checks the packages' files and symbols; then the fields,
#                 lintian with neither error nor warning, blhc on the build log, the project's
#                 own hardening flags and hardening-check; then debian/tests run by autopkgtest
#                 on this machine (null virtualisation, as root: the packages are installed into
#                 this system, used as a user would, and purged again)
#   debian-arm64  the same packages cross-built with dpkg-buildpackage -a arm64 (nocheck),
#                 checked the same way short of installing; the command runs under qemu-aarch64
#                 where it is present
#   debian-reproducible  reprotest builds the packages twice, varying the build path, the time
#                 and more; every package must be the same bytes
# Usage: scripts/test-package.sh WAY BUILD_DIR WORK. Exits 77 when a tool it needs is missing.
# The debian way runs dpkg as root, through sudo when not root.
set -euo pipefail
way=${1:?usage: $0 WAY BUILD_DIR WORK}
build=$(realpath "${2:?usage: $0 WAY BUILD_DIR WORK}")
work=${3:?usage: $0 WAY BUILD_DIR WORK}
source=$(realpath "$(dirname "$0")/..")
consumers=$source/tests/integration/package
samples=$source/samples

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# fail and check_consumer, which debian/tests' consumers share.
# shellcheck source=../tests/integration/package/check_consumer.sh
source "$consumers/check_consumer.sh"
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
  for file in "lib/libfilecrc.so.$full" include/filecrc.h bin/filecrc share/man/man1/filecrc.1 \
              share/doc/filecrc/LICENSE \
              lib/cmake/filecrc/filecrcConfig.cmake lib/cmake/filecrc/filecrcConfigVersion.cmake \
              lib/cmake/filecrc/filecrcTargets.cmake lib/pkgconfig/filecrc.pc; do
    [ -f "$prefix/$file" ] || fail "the install lacks $file"
  done
  check_consumer run_target "$prefix/bin/filecrc"
}

# The tree as it is, without its build directories, copied to $1 (a new directory one level
# below the directory the packages land in).
copy_tree() {
  local tree=$1
  mkdir -p "$tree"
  if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source" ls-files -z --cached --others --exclude-standard |
      (cd "$source" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -C "$tree" -xf -
  else
    tar -C "$source" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . | tar -C "$tree" -xf -
  fi
}

# The tree copied to $1 and the packages built there with dpkg-buildpackage -b -us -uc and the
# options after $2; the log goes to $2.
build_debs() {
  local tree=$1 log=$2
  copy_tree "$tree"
  (cd "$tree" && dpkg-buildpackage -J4 "${@:3}" -b -us -uc) >"$log" 2>&1 ||
    { tail -n 40 "$log"; fail "dpkg-buildpackage ${*:3} -b -us -uc"; }
}

case "$way" in
  find-package)
    need cmake
    install_prefix
    cmake -S "$consumers/find_package" -B "$work/consumer" "${toolchain[@]}" \
      -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/consumer" >/dev/null
    check_consumer run_target "$work/consumer/consumer"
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
    # Plain paths into the prefix, as a user reads them.
    for variable in libdir:lib includedir:include; do
      got=$(pkg-config --variable="${variable%%:*}" filecrc)
      [ "$got" = "$prefix/${variable#*:}" ] ||
        fail "pkg-config's ${variable%%:*} is $got, not $prefix/${variable#*:}"
    done
    flags=$(pkg-config --cflags --libs filecrc)
    [ "$(tr -s ' ' <<<"$flags" | sed 's/ $//')" = "-I$prefix/include -L$prefix/lib -lfilecrc" ] ||
      fail "pkg-config gives '$flags'"
    # shellcheck disable=SC2046 # the flags are words
    "${CC:-cc}" ${CFLAGS:-} -o "$work/consumer" "$consumers/consumer.c" $(pkg-config --cflags --libs filecrc)
    LD_LIBRARY_PATH=$prefix/lib check_consumer run_target "$work/consumer"
    LD_LIBRARY_PATH=$prefix/lib check_loads_from "$work/consumer" "$prefix/lib"
    ;;
  static)
    need cmake
    prefix=$work/prefix
    configure=(-DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
      -DCMAKE_C_COMPILER="$(cache_value CMAKE_C_COMPILER)"
      -DCMAKE_CXX_COMPILER="$(cache_value CMAKE_CXX_COMPILER)")
    build_toolchain=$(cache_value CMAKE_TOOLCHAIN_FILE)
    [ -n "$build_toolchain" ] && configure+=(-DCMAKE_TOOLCHAIN_FILE="$build_toolchain")
    cmake -S "$source" -B "$work/library" "${configure[@]}" >"$work/library.log" 2>&1 ||
      { cat "$work/library.log"; fail "configuring with BUILD_SHARED_LIBS=OFF"; }
    cmake --build "$work/library" -j4 >>"$work/library.log" 2>&1 ||
      { cat "$work/library.log"; fail "building with BUILD_SHARED_LIBS=OFF"; }
    cmake --install "$work/library" >/dev/null
    [ -f "$prefix/lib/libfilecrc.a" ] || fail "the install lacks lib/libfilecrc.a"
    shared=$(find "$prefix" -name 'libfilecrc.so*')
    [ -z "$shared" ] || fail "a static build installed $shared"
    [ ! -e "$work/library/tests" ] || fail "a static build built the test suites"
    # No libfilecrc at run time, the function linked in, and the header's static declaration.
    check_static_consumer() {
      check_consumer run_target "$1"
      local needed symbols
      needed=$(readelf -d "$1") symbols=$(readelf -sW "$1")
      if grep -q 'NEEDED.*libfilecrc' <<<"$needed"; then fail "$1 needs a shared libfilecrc"; fi
      grep -Eq ' FUNC +[A-Z]+ +[A-Z]+ +[0-9]+ CheckFileCRC_VC$' <<<"$symbols" ||
        fail "$1 does not define CheckFileCRC_VC"
    }
    cmake -S "$consumers/find_package" -B "$work/consumer" "${toolchain[@]}" \
      -DCMAKE_C_COMPILER="$(cache_value CMAKE_C_COMPILER)" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    cmake --build "$work/consumer" >/dev/null
    grep -q -- '-DFILECRC_STATIC' "$work/consumer/compile_commands.json" ||
      fail "filecrc::filecrc does not give its users FILECRC_STATIC"
    check_static_consumer "$work/consumer/consumer"
    if command -v pkg-config >/dev/null; then
      flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs filecrc)
      [[ " $flags " == *" -DFILECRC_STATIC "* ]] || fail "pkg-config gives '$flags', without -DFILECRC_STATIC"
      # shellcheck disable=SC2086 # the flags are words
      "${CC:-cc}" ${CFLAGS:-} -o "$work/pkg-config-consumer" "$consumers/consumer.c" $flags
      check_static_consumer "$work/pkg-config-consumer"
    fi
    ;;
  subproject)
    need cmake; need python3
    # The optimization flags of each of filecrc's sources and of the consumer's, as one line each:
    # "filecrc -O2", "consumer none".
    optimization() {
      cmake -S "$consumers/subproject" -B "$1" "${toolchain[@]}" -DFILECRC_SOURCE_DIR="$source" \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${@:2}" >/dev/null
      python3 - "$1/compile_commands.json" "$source" <<'PY'
import json, os, shlex, sys
entries, source = json.load(open(sys.argv[1])), sys.argv[2]
for entry in entries:
    flags = [word for word in shlex.split(entry["command"]) if word.startswith("-O")]
    owner = "consumer" if os.path.basename(entry["file"]) == "consumer.c" else "filecrc"
    print(owner, " ".join(flags) or "none")
PY
    }
    expect_optimization() {
      local got expected
      got=$(sort -u <<<"$2" | tr '\n' ';')
      expected=$(printf '%s\n' "consumer $3" "filecrc $4" | tr '\n' ';')
      [ "$got" = "$expected" ] || fail "$1: compiled with '$got', not '$expected'"
    }
    # With no build type filecrc compiles itself optimized, and leaves the consumer's flags be; a
    # build type or an -O level that the parent sets decides for filecrc too.
    expect_optimization "no build type" "$(optimization "$work/consumer")" none -O2
    expect_optimization "CMAKE_BUILD_TYPE=Debug" \
      "$(optimization "$work/consumer-debug" -DCMAKE_BUILD_TYPE=Debug)" none none
    expect_optimization "-O1 in the flags" \
      "$(optimization "$work/consumer-o1" -DCMAKE_C_FLAGS="${CFLAGS:-} -O1" \
         -DCMAKE_CXX_FLAGS="${CXXFLAGS:-} -O1")" -O1 -O1
    cmake --build "$work/consumer" -j4 >/dev/null
    check_consumer run_target "$work/consumer/consumer"
    check_loads_from "$work/consumer/consumer" "$work/consumer/filecrc"
    # Below another project its tests are not built, no package configuration is written, and
    # installing that project installs nothing of filecrc's.
    [ ! -e "$work/consumer/filecrc/tests" ] || fail "the subproject built its tests"
    cmake --install "$work/consumer" --prefix "$work/prefix" >/dev/null
    [ -z "$(find "$work/prefix" -name '*filecrc*' 2>/dev/null)" ] ||
      fail "installing the host project installed filecrc's files"
    [ ! -e "$work/consumer/CPackConfig.cmake" ] || fail "the subproject wrote a CPack configuration"
    ;;
  debian-reproducible)
    need dpkg-buildpackage; need dh; need reprotest
    # reprotest builds the packages twice, the second time with the build path, time (faketime),
    # environment, locale, time zone, umask, user, CPU count, kernel name and ASLR varied, and
    # requires every package to be the same bytes (SOURCE_DATE_EPOCH from debian/changelog,
    # dpkg's build flags map the build path out). Not the host name, whose variation runs the
    # build in a user namespace that maps root alone (a unit test drops to another user), nor the
    # file order, which needs a FUSE file system (disorderfs).
    copy_tree "$work/src"
    status=0
    reprotest --vary=-fileordering,-domain_host --min-cpus=4 --store-dir "$work/reprotest" \
      "$work/src" '../*.*deb' -- null >"$work/reprotest.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { tail -n 40 "$work/reprotest.log"; fail "reprotest exited $status"; }
    echo "  reprotest: $(grep -m1 -o 'Reproduction successful' "$work/reprotest.log")"
    ;;
  debian | debian-arm64)
    need dpkg-buildpackage; need dh; need lintian; need hardening-check
    architecture=$(dpkg --print-architecture)
    build_options=()
    if [ "$way" = debian-arm64 ]; then
      architecture=arm64
      # Cross-built without the unit suites (nocheck): dh_auto_test runs no tests when
      # cross-building, and the linux-arm64 presets run them all under qemu.
      build_options=(-a arm64 -Pnocheck)
      export DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}"
      need aarch64-linux-gnu-g++
      # dpkg-shlibdeps reads the target's libraries and symbols files from its multiarch
      # packages.
      for package in libc6:arm64 libstdc++6:arm64; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
          { echo "SKIP: $package is not installed"; exit 77; }
      done
    fi
    triplet=$(dpkg-architecture -a "$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null)
    libdir=/usr/lib/$triplet

    changelog_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -SVersion)
    [ "$changelog_version" = "$version" ] ||
      fail "debian/changelog is at version $changelog_version, the project at $version"

    # The tree as it is, without its build directories, one level below WORK. debhelper checks
    # what the packages hold: dh_install fails on a file its lists name and the install lacks,
    # dh_missing (fatal at compat 13) on an installed file that no list or debian/not-installed
    # names, and dh_makeshlibs -c4 (debian/rules) on any difference between the exported symbols
    # and debian/libfilecrc1.symbols.
    build_debs "$work/src" "$work/build.log" "${build_options[@]}"
    for package in libfilecrc1 libfilecrc-dev filecrc; do
      deb=$work/${package}_${version}_${architecture}.deb
      [ -f "$deb" ] || fail "dpkg-buildpackage wrote no $(basename "$deb")"
      dpkg-deb -x "$deb" "$work/root"
    done
    field() { dpkg-deb -f "$work/${1}_${version}_${architecture}.deb" "$2"; }
    # The command carries the library's code: it depends on no libfilecrc.
    if grep -qF "libfilecrc" <<<"$(field filecrc Depends)"; then
      fail "filecrc depends on the library it carries: $(field filecrc Depends)"
    fi
    grep -qF "libfilecrc1 (= $version)" <<<"$(field libfilecrc-dev Depends)" ||
      fail "libfilecrc-dev's Depends lacks libfilecrc1 (= $version): $(field libfilecrc-dev Depends)"

    # lintian on the .changes: errors and warnings fail; the rest is listed.
    changes=$work/filecrc_${version}_${architecture}.changes
    lintian --pedantic --display-info --display-experimental --tag-display-limit 0 \
      --fail-on error,warning "$changes" >"$work/lintian.log" 2>&1 ||
      { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
    echo "lintian: $(grep -c '^[A-Z]: ' "$work/lintian.log" || true) tags, none an error or a warning"
    sed -n 's/^\([A-Z]: .*\)/  \1/p' "$work/lintian.log"

    # Hardened: blhc finds any compile or link line of the build log without a flag of dpkg's
    # build flags (hardening=+all; PIE is Debian's compiler's default). The flags that
    # FILECRC_HARDENING adds beyond dpkg's (the build's cache lists them), which blhc does not
    # know, are looked for on each compile of the project's sources. hardening-check reads what
    # both binaries carry.
    blhc --all --debian "$work/build.log" >"$work/blhc.log" 2>&1 ||
      { cat "$work/blhc.log"; fail "blhc: build-log lines without the hardening flags"; }
    echo "blhc: every compile and link line has dpkg's hardening flags"
    host_type=$(dpkg-architecture -a "$architecture" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    cache=$work/src/obj-$host_type/CMakeCache.txt
    extra=()
    IFS=';' read -r -a extra <<<"$(sed -n 's/^FILECRC_HARDENING_FLAGS:[A-Z]*=//p' "$cache")"
    [ ${#extra[@]} -ge 4 ] || fail "$cache lists no FILECRC_HARDENING_FLAGS: was FILECRC_HARDENING on?"
    dpkg_flags=" $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) $(
      DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) "
    compiles=$(grep -E ' -c [^ ]*/(src|tools)/[a-z0-9_]+\.cpp$' "$work/build.log")
    [ -n "$compiles" ] || fail "no compile lines in the build log"
    for flag in "${extra[@]}"; do
      [[ $dpkg_flags == *" $flag "* ]] && continue
      unflagged=$(grep -vE -- " $flag( |$)" <<<"$compiles" | sed 's/.* -c //' || true)
      [ -z "$unflagged" ] || fail "compiled without $flag: $unflagged"
    done
    full=$(cut -d. -f1-3 <<<"$version")
    for binary in "$work/root/usr/bin/filecrc" "$work/root$libdir/libfilecrc.so.$full"; do
      # Non-zero for any protection it misses; objdump cannot disassemble another architecture.
      report=$(hardening-check "$binary" 2>/dev/null || true)
      for protection in "Stack protected" "Read-only relocations" "Immediate binding"; do
        grep -q "^ $protection: yes" <<<"$report" ||
          fail "hardening-check $(basename "$binary"): $(grep "$protection" <<<"$report")"
      done
      echo "hardening-check $(basename "$binary"):"; sed -n '2,$p' <<<"$report"
      properties=$(readelf -n "$binary" | sed -n 's/^ *Properties: //p' | paste -sd';')
      echo " GNU properties (readelf -n): ${properties:-none}"
    done

    if [ "$way" = debian-arm64 ]; then
      if command -v qemu-aarch64 >/dev/null; then
        check_consumer qemu-aarch64 -L /usr/aarch64-linux-gnu -E "LD_LIBRARY_PATH=$work/root$libdir:/usr/aarch64-linux-gnu/lib" \
          "$work/root/usr/bin/filecrc"
        echo "the cross-built command compared the samples under qemu-aarch64"
      else
        echo "no qemu-aarch64: the cross-built command is not run"
      fi
    else
      # debian/tests, the installed-package tests, run by autopkgtest on this machine (its null
      # virtualisation: the packages are installed into this system, as root), then purged.
      need autopkgtest
      sudo=()
      if [ "$(id -u)" -ne 0 ]; then
        need sudo
        sudo=(sudo)
      fi
      packages=(libfilecrc1 libfilecrc-dev filecrc)
      purge() { "${sudo[@]}" dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1; }
      trap purge EXIT
      debs=()
      for package in "${packages[@]}"; do debs+=("$work/${package}_${version}_${architecture}.deb"); done
      status=0
      "${sudo[@]}" autopkgtest --output-dir "$work/autopkgtest" "${debs[@]}" "$work/src/" -- null \
        >"$work/autopkgtest.log" 2>&1 || status=$?
      sed "s/^/  autopkgtest: /" "$work/autopkgtest/summary" 2>/dev/null || true
      [ "$status" -eq 0 ] || { tail -n 40 "$work/autopkgtest.log"; fail "autopkgtest exited $status"; }

      trap - EXIT
      purge || { cat "$work/purge.log"; fail "dpkg --purge"; }
      for package in "${packages[@]}"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [[ -z $status || $status == *not-installed ]] || fail "$package is $status after the purge"
      done
      if [ -e "$libdir/libfilecrc.so.1" ] || [ -e /usr/bin/filecrc ]; then
        fail "the purge left the library or the command behind"
      fi
    fi
    ;;
  *) echo "usage: $0 find-package|pkg-config|static|subproject|debian|debian-arm64|debian-reproducible BUILD_DIR WORK" >&2; exit 2 ;;
esac
echo "$way: passed"
