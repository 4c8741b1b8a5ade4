# SPDX-License-Identifier: MIT
"""Compares two files with filecrc through ctypes: python compare.py FIRST SECOND.

On Windows it loads the filecrc.dll of the interpreter's width from the release's x64\\ or x86\\
folder beside this one; elsewhere libfilecrc.so.1, which the system's loader finds. Prints the
result and exits as cmp does: 0 same, 1 different, 2 for anything else, a library that cannot
be loaded included.
"""
import ctypes
import os
import struct
import sys

RESULTS = {
    1: ("same", 0),
    -1: ("different", 1),
    -2: ("first file missing, or a file could not be read", 2),
    -3: ("second file missing", 2),
    -4: ("out of memory", 2),
}


def library_path():
    if sys.platform == "win32":
        width = "x64" if struct.calcsize("P") == 8 else "x86"
        here = os.path.dirname(os.path.abspath(__file__))
        return os.path.join(here, os.pardir, width, "filecrc.dll")
    return "libfilecrc.so.1"


def load_check(path):
    # CDLL: the function is cdecl (WinDLL would be stdcall).
    check = ctypes.CDLL(path).CheckFileCRC_VC
    # UTF-16 bytes, not c_wchar_p: that is UTF-32 on Linux.
    check.argtypes = (ctypes.c_char_p, ctypes.c_char_p)
    check.restype = ctypes.c_int32
    return check


def utf16(path):
    return os.fsdecode(path).encode("utf-16-le") + b"\0\0"


def main():
    if len(sys.argv) != 3:
        print("usage: compare.py FIRST SECOND", file=sys.stderr)
        return 2
    try:
        check = load_check(library_path())
    except OSError as error:  # not found, or of the other width than this interpreter
        print(f"compare.py: cannot load {library_path()}: {error}", file=sys.stderr)
        return 2
    result = check(utf16(sys.argv[1]), utf16(sys.argv[2]))
    text, status = RESULTS.get(result, (f"unexpected result {result}", 2))
    print(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
