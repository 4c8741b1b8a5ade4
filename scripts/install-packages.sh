#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that are missing for a set of tasks:
#   demo  the library and the command
#   all   every target and every test, the Windows build under Wine included
set -euo pipefail

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The 32-bit build's multilib package of the default g++'s version (g++-12-multilib on Debian
# 12): the unversioned g++-multilib conflicts with the AArch64 cross compiler there.
multilib_of_default_gxx() {
  local major=""
  if command -v g++ >/dev/null; then
    major=$(g++ -dumpversion | cut -d. -f1)
  else
    "${sudo[@]}" apt-get update -q >/dev/null
    major=$(apt-cache depends g++ | sed -n 's/^ *Depends: g++-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  echo "g++-${major}-multilib"
}

# Package names that Debian 12 and 13 both carry, none pinned to one release's compiler.
demo=(cmake ninja-build g++)
all=("${demo[@]}"
  libgtest-dev googletest          # the test suites; googletest's sources for the cross build
  zlib1g-dev libdeflate-dev libbenchmark-dev   # oracles and peers, the benchmarks
  clang clang-tools libclang-rt-dev llvm lld   # the fuzz target; clang-cl and lld-link hosts
  "$(multilib_of_default_gxx)" zlib1g-dev:i386   # the 32-bit Linux build; zlib for its tests
  gcc-aarch64-linux-gnu g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user   # AArch64, under qemu
  zlib1g-dev:arm64                 # ... with zlib as the oracle there too
  time python3                     # the whole-call comparison
  rhash                            # checks the SFV lists that filecrc --crc prints
  7zip                             # beside rhash, the peers of bench/command_bench.py
  pkg-config dpkg-dev              # the package tests: the pkg-config host, dpkg-buildpackage
  build-essential debhelper lintian devscripts man-db   # the Debian packages; hardening-check
  autopkgtest reprotest blhc       # the installed packages' tests (debian/tests), reproducibility, the build log's flags
  libc6:arm64 libstdc++6:arm64     # the arm64 packages' dependencies, read by dpkg-shlibdeps
  g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386   # the Windows DLL under Wine
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64   # the 64-bit DLL under 64-bit Wine
  libz-mingw-w64-dev               # zlib for the Windows tests, both widths
  clang-19 lld-19 llvm-19          # the Windows builds' compiler and linker (PDBs, CFG), llvm-pdbutil
  python3-pefile osslsigncode openssl   # the Windows release: its PE check and its signing
  nsis mono-mcs mono-runtime       # the NSIS, C# and Mono hosts
  nsis-pluginapi                   # the NSIS plug-in's stack and variable API, each flavour's library
  fuse3 libfuse3-dev strace        # the FUSE file system of the platform tests; system-call counts
)
# Wanted where the release carries them; without them their tests report themselves skipped.
optional=(nsis mono-mcs mono-runtime)

case "${1:-all}" in
  demo) wanted=("${demo[@]}") ;;
  all) wanted=("${all[@]}") ;;
  *) echo "usage: $0 [demo|all]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

for package in "${missing[@]}"; do
  architecture=${package#*:}
  if [[ $package == *:* ]] && ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    "${sudo[@]}" dpkg --add-architecture "$architecture"
  fi
done
"${sudo[@]}" apt-get update -q
available=()
for package in "${missing[@]}"; do
  if [[ " ${optional[*]} " == *" $package "* ]] && ! apt-cache show "$package" >/dev/null 2>&1; then
    echo "not in this release's packages: $package (the tests that need it are skipped)"
  else
    available+=("$package")
  fi
done
[ ${#available[@]} -eq 0 ] && exit 0
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${available[@]}"
