#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine: CTest's emulator for the Windows builds. Now and then Wine
# fails to start a process before any of the program has run ("failed to map the shared user
# data", when the address that Wine needs for it is already taken in the new process), and now
# and then the Wine process itself dies of SIGSEGV (status 139) after the program has ended; such
# a run is made again, up to three times in all. A fault of the Windows program is not that: Wine
# reports it as the program's exception and its exit status. Every other outcome, output and exit
# status is the program's own.
set -uo pipefail
wine=${FILECRC_WINE:-wine}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" 2>"$errors"
  status=$?
  if [ "$attempt" -lt 3 ] && { [ "$status" -eq 139 ] ||
     { [ "$status" -ne 0 ] && grep -q 'failed to map the shared user data' "$errors"; }; }; then
    continue
  fi
  cat "$errors" >&2
  exit "$status"
done
