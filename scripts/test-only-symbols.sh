# SPDX-License-Identifier: MIT
# Sourced by check-so.sh and check-pe-files.py: the functions of the library's headers that only the
# tests and the benchmarks call. They are inline, so that only the programs that call them hold
# them, and the checks fail when the library's symbol table defines one. Names as nm -C prints
# them, less the argument list. Each CPU decoder is test-only except on its own architecture.
test_only_symbols=(
  filecrc::Crc32UpdateBytewise
  filecrc::Crc32ChosenKernel
  filecrc::CpuFeatureName
)
declare -A own_decoders=([x86]="filecrc::DecodeX86Features"
                         [arm64]="filecrc::DecodeArmHwcap filecrc::DecodeArmMidr")

# The test-only functions among NAMES (demangled, one a line, argument lists allowed), one a
# line: ARCH (x86, arm64 or other) is the architecture the names were built for.
test_only_among() {
  local names=$1 arch=$2 name
  names=$(sed 's/(.*//' <<<"$names")
  # shellcheck disable=SC2068 # the decoders' names are words
  for name in "${test_only_symbols[@]}" ${own_decoders[@]}; do
    [[ " ${own_decoders[$arch]:-} " == *" $name "* ]] && continue
    grep -qxF "$name" <<<"$names" && echo "$name"
  done
  return 0
}

# The test-only functions defined in the symbol table of FILE, one a line: NM is the nm to read
# it with, ARCH as above.
defined_test_only_symbols() {
  local nm=$1 file=$2 arch=$3
  test_only_among "$("$nm" -C --defined-only "$file" 2>/dev/null |
                     sed -n 's/^[0-9a-f]* [A-Za-z] \(.*\)$/\1/p')" "$arch"
}
