#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/wine-run.sh against a stand-in for wine that counts how often it is started and acts
# as each case says: a run is made again only when Wine failed to start the program (nothing on
# standard output, or Wine's own "failed to map the shared user data"), never when the program
# printed and then failed, 139 included. Usage: wine_run_test.sh path/to/wine-run.sh
set -uo pipefail
wine_run=${1:?usage: $0 WINE_RUN}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/wine" <<'STANDIN'
#!/bin/sh
starts=$(($(cat "$STARTS") + 1))
echo "$starts" >"$STARTS"
case "$1" in
  silent-segfault-once) [ "$starts" -eq 1 ] && exit 139; echo ran ;;
  unmapped-once)
    if [ "$starts" -eq 1 ]; then
      echo "err:virtual: failed to map the shared user data" >&2; echo partial; exit 1
    fi
    echo ran ;;
  crash-after-output) echo output; exit 139 ;;
  fails-after-output) echo output; exit 1 ;;
  always-silent) exit 3 ;;
  silent-success) ;;
esac
STANDIN
chmod +x "$work/wine"

failures=0
# case, starts expected, exit status expected, standard output expected
while read -r case starts status output; do
  echo 0 >"$work/starts"
  got=$(STARTS=$work/starts FILECRC_WINE=$work/wine "$wine_run" "$case" 2>/dev/null)
  got_status=$?
  [ "$output" = - ] && output=""
  got_starts=$(cat "$work/starts")
  if [ "$got_starts $got_status '$got'" != "$starts $status '$output'" ]; then
    echo "FAIL: $case: $got_starts starts, status $got_status, output '$got';" \
         "expected $starts, $status, '$output'"
    failures=$((failures + 1))
  fi
done <<'CASES'
silent-segfault-once 2 0 ran
unmapped-once 2 0 ran
crash-after-output 1 139 output
fails-after-output 1 1 output
always-silent 3 3 -
silent-success 1 0 -
CASES
[ "$failures" -eq 0 ] && echo "wine-run.sh: every case started as often as it should"
exit $((failures != 0))
