#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# FILECRC_RELEASE_DIR may name the release's directory relative to the repository or as an
# absolute path: scripts/make-windows-release.sh makes and checks the release in each (reusing
# the win32 and win64 builds), and the two are the same bytes.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work" "$repo/$relative"' EXIT
relative=build/windows-release-relative
absolute=$work/absolute/release

status=0
for dir in "$relative" "$absolute"; do
  FILECRC_RELEASE_DIR=$dir "$repo/scripts/make-windows-release.sh" >"$work/release.log" 2>&1 ||
    { tail -40 "$work/release.log"; echo "FAIL: the release with FILECRC_RELEASE_DIR=$dir"; status=1; }
done
[ "$status" -eq 0 ] || exit 1
(cd "$repo/$relative" && sha256sum -- *) >"$work/relative.sums"
(cd "$absolute" && sha256sum -- *) >"$work/absolute.sums"
diff "$work/relative.sums" "$work/absolute.sums" ||
  { echo "FAIL: the releases in $relative and in an absolute directory differ"; exit 1; }
echo "the release made in a relative and in an absolute FILECRC_RELEASE_DIR, the same bytes"
