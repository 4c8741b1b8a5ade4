#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Makes an NSIS installation as an installer author has one after copying the release's nsis\\*
over NSIS's own folders: NSIS's tree (makensis's NSISDIR) copied into TREE, then the release's
nsis/ copied over it. Checks that the plug-in of each flavour given, its include file, its readme
and its example then stand where NSIS keeps its own plug-ins' files.

usage: copy_over_nsis.py --nsisdir DIR --release-nsis DIR --tree DIR FLAVOUR...
"""
import argparse
import os
import shutil
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nsisdir", required=True)
    parser.add_argument("--release-nsis", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("flavours", nargs="+")
    args = parser.parse_args()

    shutil.rmtree(args.tree, ignore_errors=True)
    shutil.copytree(args.nsisdir, args.tree, symlinks=True)
    shutil.copytree(args.release_nsis, args.tree, dirs_exist_ok=True)

    expected = ["Include/nsFileCRC.nsh", "Docs/nsFileCRC/readme.txt",
                "Examples/nsFileCRC/compare-plugin.nsi"]
    expected += ["Plugins/%s/nsFileCRC.dll" % flavour for flavour in args.flavours]
    missing = [path for path in expected if not os.path.isfile(os.path.join(args.tree, path))]
    for path in missing:
        print("missing after the copy: %s" % path)
    # NSIS's own files are still there: the copy adds to its folders, it replaces none of them.
    if not os.path.isfile(os.path.join(args.tree, "Include", "LogicLib.nsh")):
        missing.append("Include/LogicLib.nsh")
        print("NSIS's own Include/LogicLib.nsh is gone")
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
