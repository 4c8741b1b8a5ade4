#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The 64-bit Windows DLL (preset win64): built, then tested under 64-bit Wine. Arguments go to
# CTest.
exec "$(dirname "$0")/test-windows.sh" win64 "$@"
