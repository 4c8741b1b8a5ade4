#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine: CTest's emulator for the Windows builds. Now and then Wine
# fails to start a process before any of the program has run ("failed to map the shared user
# data", when the address that Wine needs for it is already taken in the new process, or a
# SIGSEGV of Wine's own before the program's first line). Such a run fails having printed nothing
# to standard output, or says so on standard error; it is made again, up to three times in all.
# A run that printed anything is the program's: its output and exit status are passed on as they
# are, whatever the status (a crash of the program itself, 139 included, is never retried).
set -uo pipefail
wine=${FILECRC_WINE:-wine}
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$output" 2>"$errors"
  status=$?
  if [ "$status" -ne 0 ] && [ "$attempt" -lt 3 ] &&
     { [ ! -s "$output" ] || grep -q 'failed to map the shared user data' "$errors"; }; then
    continue
  fi
  cat "$output"
  cat "$errors" >&2
  exit "$status"
done
