#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Packs a directory into a zip archive that depends on nothing but the files' content and
# names: entries sorted by path, directories included, each stamped with the given time (Unix
# seconds, written as UTC), with fixed attributes (0644 files, 0755 programs and directories)
# and no extra fields (no Unix owner, no extended times). Text files (TEXT_SUFFIXES) are stored
# with CRLF line ends, as Windows editors expect them. With --sums NAME, the archive also holds
# DIR/NAME: the SHA-256 of every other file as it is stored (after any line-end change), one
# "HASH  PATH" line each by its path below DIR, which `sha256sum -c NAME` verifies in the unpacked
# folder.
# Usage: pack-windows-zip.py [--sums NAME] OUT.zip DIR SECONDS
import hashlib
import os
import sys
import time
import zipfile

TEXT_SUFFIXES = (".md", ".txt", ".h", ".c", ".cs", ".py", ".nsi", ".nsh")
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


def stored_data(name, path):
    with open(path, "rb") as f:
        data = f.read()
    return to_crlf(data) if is_text(os.path.basename(name)) else data


def sums_listing(names, top_name):
    """The sums file's lines for the files of NAMES, by their paths below TOP_NAME/."""
    lines = []
    for name, path in names:
        if not os.path.isdir(path):
            digest = hashlib.sha256(stored_data(name, path)).hexdigest()
            lines.append(f"{digest}  {name[len(top_name) + 1:]}\n")
    return "".join(sorted(lines, key=lambda line: line.split("  ", 1)[1])).encode()


def main():
    args = sys.argv[1:]
    sums = None
    if args[0] == "--sums":
        sums, args = args[1], args[2:]
    out, top, seconds = args[0], args[1], int(args[2])
    date_time = time.gmtime(max(seconds, 315532800))[:6]  # zip times start in 1980
    base = os.path.dirname(os.path.abspath(top))
    paths = []
    for directory, subdirectories, files in os.walk(top):
        paths.append(directory)
        paths.extend(os.path.join(directory, f) for f in files)
    names = [(os.path.relpath(os.path.abspath(p), base).replace(os.sep, "/"), p) for p in paths]
    contents = {}
    if sums:
        top_name = os.path.basename(os.path.abspath(top))
        listing = sums_listing(names, top_name)
        contents[f"{top_name}/{sums}"] = to_crlf(listing) if is_text(sums) else listing
    with zipfile.ZipFile(out, "w") as archive:
        for name, path in sorted(names + [(name, None) for name in contents]):
            if path is not None and os.path.isdir(path):
                archive.writestr(entry(name + "/", date_time, 0o40755), b"")
                continue
            data = contents[name] if path is None else stored_data(name, path)
            mode = 0o100755 if name.endswith(PROGRAM_SUFFIXES) else 0o100644
            archive.writestr(entry(name, date_time, mode), data, compresslevel=9)


if __name__ == "__main__":
    main()
