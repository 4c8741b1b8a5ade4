#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, build and script file of the repository names its licence in one of its first
# three lines. Data, prose and JSON (which has no comments) are left out. Exits 77 (skipped)
# outside a git checkout, where the list of the repository's files is not known.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }

missing=0
while IFS= read -r file; do
  case "$file" in
    *.md | *.json | LICENSE | .gitignore | samples/* | nsis/Docs/*) continue ;;
    # Other projects' licence texts, shipped as they are.
    res/notices/*) continue ;;
    # Debian formats without comments; debian/copyright names the licence in its own fields.
    debian/changelog | debian/copyright | debian/source/format) continue ;;
  esac
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX-License-Identifier line: $file"
    missing=$((missing + 1))
  fi
done < <(git ls-files)
[ "$missing" -eq 0 ] && echo "every source file names its licence"
[ "$missing" -eq 0 ]
