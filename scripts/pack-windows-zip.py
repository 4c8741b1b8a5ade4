#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Packs a directory into a zip archive that depends on nothing but the files' content and
# names: entries sorted by path, directories included, each stamped with the given time (Unix
# seconds, written as UTC), with fixed attributes (0644 files, 0755 programs and directories)
# and no extra fields (no Unix owner, no extended times). Text files (TEXT_SUFFIXES) are stored
# with CRLF line ends, as Windows editors expect them.
# Usage: pack-windows-zip.py OUT.zip DIR SECONDS
import os
import sys
import time
import zipfile

TEXT_SUFFIXES = (".md", ".txt", ".h", ".c", ".cs", ".py", ".nsi")
TEXT_NAMES = ("LICENSE",)
PROGRAM_SUFFIXES = (".exe", ".dll")


def is_text(name):
    return name.endswith(TEXT_SUFFIXES) or name in TEXT_NAMES


def to_crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def entry(name, date_time, mode):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = 3  # the attributes are Unix modes
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    out, top, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    date_time = time.gmtime(max(seconds, 315532800))[:6]  # zip times start in 1980
    base = os.path.dirname(os.path.abspath(top))
    paths = []
    for directory, subdirectories, files in os.walk(top):
        paths.append(directory)
        paths.extend(os.path.join(directory, f) for f in files)
    names = sorted((os.path.relpath(os.path.abspath(p), base).replace(os.sep, "/"), p)
                   for p in paths)
    with zipfile.ZipFile(out, "w") as archive:
        for name, path in names:
            if os.path.isdir(path):
                archive.writestr(entry(name + "/", date_time, 0o40755), b"")
                continue
            with open(path, "rb") as f:
                data = f.read()
            if is_text(os.path.basename(name)):
                data = to_crlf(data)
            mode = 0o100755 if name.endswith(PROGRAM_SUFFIXES) else 0o100644
            archive.writestr(entry(name, date_time, mode), data, compresslevel=9)


if __name__ == "__main__":
    main()
