#!/usr/bin/env bash
# Installs the Debian packages that are missing for a set of tasks:
#   demo  the library and the command
#   all   every target and every test, the Windows build under Wine included
set -euo pipefail

demo=(cmake make g++)
all=("${demo[@]}" libgtest-dev googletest zlib1g-dev libbenchmark-dev libdeflate-dev g++-multilib
     clang libclang-rt-14-dev llvm lld time python3 g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386)

case "${1:-all}" in
  demo) wanted=("${demo[@]}") ;;
  all) wanted=("${all[@]}") ;;
  *) echo "usage: $0 [demo|all]" >&2; exit 2 ;;
esac

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

for package in "${missing[@]}"; do
  if [[ $package == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
done
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
