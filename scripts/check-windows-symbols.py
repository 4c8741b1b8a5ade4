#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Checks the Windows release's symbols archive against its main archive, reading both zips:
# - in neither archive two entries of one name in one folder, letters' case aside (one would
#   overwrite the other when unpacked on Windows);
# - every PE file's CodeView record names its PDB by a bare file name, which is in the symbols
#   archive in the PE file's own folder, and no two PE files of one folder name the same PDB;
# - every PDB of the symbols archive is the one some PE file names.
# Usage: check-windows-symbols.py RELEASE.zip SYMBOLS.zip
import posixpath
import sys
import zipfile

import pefile

PE_SUFFIXES = (".dll", ".exe")


def files(archive):
    """Each file entry's path below the archive's top folder."""
    return [i.filename.split("/", 1)[1] for i in archive.infolist() if not i.is_dir()]


def same_name_in_one_folder(paths):
    seen, clashes = {}, []
    for path in paths:
        key = path.lower()
        if key in seen:
            clashes.append(f"{seen[key]} and {path}")
        seen[key] = path
    return clashes


def codeview_pdb(data):
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        if entry.struct.Type == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_CODEVIEW"] and entry.entry:
            return entry.entry.PdbFileName.rstrip(b"\0").decode()
    return None


def main():
    failures = []
    with zipfile.ZipFile(sys.argv[1]) as release, zipfile.ZipFile(sys.argv[2]) as symbols:
        release_files, symbol_files = files(release), files(symbols)
        for archive, paths in ((sys.argv[1], release_files), (sys.argv[2], symbol_files)):
            failures += [f"{archive}: {c}: one name in one folder"
                         for c in same_name_in_one_folder(paths)]
        present = {p.lower() for p in symbol_files}
        named = {}
        top = release.infolist()[0].filename.split("/", 1)[0]
        for path in sorted(p for p in release_files if p.lower().endswith(PE_SUFFIXES)):
            pdb = codeview_pdb(release.read(f"{top}/{path}"))
            if pdb is None:
                continue
            if "/" in pdb or "\\" in pdb:
                failures.append(f"{path}: its CodeView record names {pdb}, not a bare file name")
                continue
            wanted = posixpath.join(posixpath.dirname(path), pdb)
            if wanted.lower() not in present:
                failures.append(f"{path}: names {pdb}, which the symbols archive lacks as {wanted}")
            if wanted.lower() in named:
                failures.append(f"{path} and {named[wanted.lower()]} both name {wanted}")
            named[wanted.lower()] = path
        for path in symbol_files:
            if path.lower() not in named:
                failures.append(f"{sys.argv[2]}: {path} is named by no PE file")
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(1)
    print(f"{len(named)} PE files name their PDBs, each in the symbols archive beside them")


if __name__ == "__main__":
    main()
