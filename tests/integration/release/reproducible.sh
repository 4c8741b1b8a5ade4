#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows release is reproducible: made from two clones of the last commit, in two
# directories of different names and depths, at two times and under two umasks, its archives
# and SHA256SUMS are the same bytes. When the repository's own tree is clean, its own release
# (made again here, from its existing builds) is the first of the two and one clone is built;
# otherwise two clones are.
# Prints both releases' SHA-256 sums.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_release() {  # CLONE UMASK: the release of $commit made in a fresh clone at CLONE
  git clone -q "$repo" "$1"
  git -C "$1" checkout -q --detach "$commit"
  (cd "$1" && umask "$2" && scripts/make-windows-release.sh >"$work/$(basename "$1").log" 2>&1) ||
    { tail -40 "$work/$(basename "$1").log"; echo "FAIL: the release in $1"; exit 1; }
}

if [ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  "$repo/scripts/make-windows-release.sh" >"$work/repository.log" 2>&1 ||
    { tail -40 "$work/repository.log"; echo "FAIL: the release in $repo"; exit 1; }
  first=$repo/build/windows-release
else
  make_release "$work/one" 022
  first=$work/one/build/windows-release
fi
sleep 2  # a later second on the clock, so that any time read from it would differ
make_release "$work/somewhere/else/two" 077
second=$work/somewhere/else/two/build/windows-release

echo "first release ($first):"
(cd "$first" && sha256sum -- *.zip SHA256SUMS)
echo "second release ($second):"
(cd "$second" && sha256sum -- *.zip SHA256SUMS)
status=0
for file in "$first"/*.zip "$first/SHA256SUMS"; do
  name=$(basename "$file")
  cmp -s "$file" "$second/$name" || { echo "FAIL: $name differs between the two releases"; status=1; }
done
[ "$(ls "$first")" = "$(ls "$second")" ] || { echo "FAIL: the releases hold other files"; status=1; }
if [ "$status" -ne 0 ]; then
  # Which files inside differ, for the report: the release zip's own SHA256SUMS.txt.
  inner() {
    /usr/bin/python3 - "$1"/*-windows.zip <<'PY'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
name = next(n for n in archive.namelist() if n.endswith("/SHA256SUMS.txt"))
sys.stdout.write(archive.read(name).decode().replace("\r", ""))
PY
  }
  diff <(inner "$first") <(inner "$second") || true
  exit 1
fi
echo "the two releases are the same bytes"
