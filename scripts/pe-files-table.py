#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Prints a Markdown table of every PE file of an unpacked Windows release (every .dll and .exe
# below ROOT, by path): its size, its DllCharacteristics and the DLLs it imports from, each with
# the number of functions it takes. docs/README-windows.md shows this table, and
# check-windows-release.sh holds it to what the release's files say, sizes aside.
# Usage: pe-files-table.py ROOT
import os
import sys

import pefile


def characteristics(pe):
    value = pe.OPTIONAL_HEADER.DllCharacteristics
    return sorted(name.replace("IMAGE_DLLCHARACTERISTICS_", "")
                  for name, bit in pefile.dll_characteristics if value & bit)


def imports(pe):
    return sorted((entry.dll.decode(), len(entry.imports))
                  for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))


def main():
    root = sys.argv[1]
    paths = sorted(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
                   for d, _, names in os.walk(root) for f in names
                   if f.lower().endswith((".dll", ".exe")))
    print("| File | Bytes | DllCharacteristics | Imports (functions) |")
    print("|---|---|---|---|")
    for path in paths:
        full = os.path.join(root, path)
        pe = pefile.PE(full)
        taken = ", ".join(f"{dll} ({count})" for dll, count in imports(pe))
        print(f"| `{path}` | {os.path.getsize(full)} | {' '.join(characteristics(pe))} | {taken} |")


if __name__ == "__main__":
    main()
