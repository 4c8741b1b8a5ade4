#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The 32-bit Windows DLL (preset win32): built, then tested under Wine. Arguments go to CTest.
exec "$(dirname "$0")/test-windows.sh" win32 "$@"
