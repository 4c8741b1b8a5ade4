#!/usr/bin/env bash
# The 32-bit Windows DLL (preset win32): built, then tested under Wine. Arguments go to CTest.
exec "$(dirname "$0")/test-windows.sh" win32 "$@"
