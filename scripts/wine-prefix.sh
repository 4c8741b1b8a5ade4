#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Wine prefix that CTest's fixture makes for a Windows build tree (cmake/wine-prefix.cmake
# gives the environment: WINEPREFIX, WINEARCH, ...).
#   start  makes the prefix, once, and starts its wineserver to persist until `stop`, with
#          standard streams that are not CTest's, so that CTest waits on neither the server nor
#          the processes the boot leaves running; every test program then finds both ready.
#   stop   ends the server and every Wine process of the prefix.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
case "${1:-}" in
  start)
    wine_run=$(dirname "$0")/wine-run.sh
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    boot() {
      "$wine_run" wineboot --init </dev/null >"$log" 2>&1 ||
        { cat "$log"; echo "wineboot failed in $WINEPREFIX"; exit 1; }
    }
    mkdir -p "$WINEPREFIX"
    # Made by a first boot under a server of its own, which ends with the boot's processes: a
    # persistent server started before the prefix exists cannot boot it.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      boot
      wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
    # Fails when a server already serves this prefix, which is as good.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # The boot's processes (services, the desktop) then run under the persistent server.
    boot
    [ -f "$WINEPREFIX/system.reg" ] || { echo "no prefix was made in $WINEPREFIX"; exit 1; }
    echo "Wine prefix $WINEPREFIX (${WINEARCH:-default}) ready, its wineserver running"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    echo "wineserver of $WINEPREFIX stopped"
    ;;
  *)
    echo "usage: wine-prefix.sh start|stop" >&2
    exit 2
    ;;
esac
