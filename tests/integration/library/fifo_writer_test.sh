#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the Windows test program's FIFO case under Wine with a Unix FIFO whose writer waits in its
# open, and fails unless the writer still waits afterwards: nothing opened the FIFO for reading.
# Arguments: the emulator that runs the program, the program.
set -eu
emulator=$1
program=$2
dir=$(mktemp -d)
writer=
cleanup() {
  if [ -n "$writer" ]; then kill "$writer" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/fifo"
# The subshell waits in the open of the FIFO until a reader opens it; then it writes and leaves
# a mark.
(echo "the writer's data" >"$dir/fifo"; : >"$dir/released") &
writer=$!

status=0
FILECRC_TEST_FIFO="$dir/fifo" "$emulator" "$program" \
  --gtest_filter='*FifoWithAWriterWaitingIsNotOpened*' >"$dir/output" 2>&1 || status=$?
cat "$dir/output"
if [ -e "$dir/released" ] || ! kill -0 "$writer" 2>/dev/null; then
  echo "FAIL: the FIFO was opened: its writer was released" >&2
  exit 1
fi
if ! grep -q '^\[       OK \]' "$dir/output" || grep -q '^\[  SKIPPED \]' "$dir/output"; then
  echo "FAIL: the FIFO case did not run" >&2
  exit 1
fi
exit "$status"
