#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and the command, then compares the sample files: once the same, once not.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh demo || exit 2
cmake --preset native >/dev/null && cmake --build --preset native --target filecrc_command >/dev/null ||
  exit 2
for pair in "fox.txt fox-copy.txt" "fox.txt fox-changed.txt"; do
  set -- $pair
  printf 'filecrc samples/%s samples/%s: ' "$1" "$2"
  build/native/filecrc "samples/$1" "samples/$2"
done
exit 0
