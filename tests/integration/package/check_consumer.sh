# SPDX-License-Identifier: MIT
# Sourced by scripts/test-package.sh and debian/tests/consumer-checks: what every host of the
# library must do with the samples, which $samples names.

fail() { echo "FAIL: $*" >&2; exit 1; }

# A host program (a command and its first words) run on the samples: the same pair gives 0, a
# changed copy gives 1.
check_consumer() {
  local status
  "$@" "$samples/fox.txt" "$samples/fox-copy.txt" >/dev/null ||
    fail "$*: the same files did not compare as the same"
  status=0; "$@" "$samples/fox.txt" "$samples/fox-changed.txt" >/dev/null || status=$?
  [ "$status" -eq 1 ] || fail "$*: different files gave exit status $status, not 1"
}
