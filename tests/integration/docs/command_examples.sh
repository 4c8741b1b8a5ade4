#!/bin/sh
# SPDX-License-Identifier: MIT
# The README's examples of the command, run as they stand, in a scratch directory with the
# files they name: a file and its backup copy, two .pak files, one changed after the list.
# Usage: command_examples.sh DIRECTORY_OF_FILECRC
set -u
PATH="$1:$PATH"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
printf 'setup data\n' > setup.dat
mkdir backup && cp setup.dat backup/setup.dat
printf 'level one\n' > level1.pak
printf 'level two\n' > level2.pak

{
  filecrc setup.dat backup/setup.dat
  filecrc --crc *.pak > files.sfv
  printf 'level two, changed\n' > level2.pak
  filecrc --check files.sfv
} > output 2>&1

cat > expected <<'END'
same
level1.pak: OK
level2.pak: FAILED
filecrc: 2 files checked: 1 FAILED
END
if ! cmp -s expected output; then
  echo "the README's command examples printed:" >&2
  cat output >&2
  exit 1
fi
echo "the README's command examples print what it shows"
