# SPDX-License-Identifier: MIT
"""A host in Python: loads the library with ctypes and calls it over a few cases.

What a language boundary can break is the passing of the arguments (which is which, their
encoding) and the calling convention; the answers themselves are the library's suites' to prove.

Usage: python_host.py LIBRARY. Makes its files in a scratch directory of its own, prints one line
per case and exits 1 when any result differs from the one expected.
"""
import ctypes
import os
import sys
import tempfile

# The loading and the path encoding are the example's own, the code a user copies.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir,
                                "examples"))
from compare import load_check, utf16  # noqa: E402

def wide_check(library_path):
    """The same function declared with c_wchar_p, which is UTF-32 here."""
    check = ctypes.CDLL(library_path)["CheckFileCRC_VC"]
    check.argtypes = (ctypes.c_wchar_p, ctypes.c_wchar_p)
    check.restype = ctypes.c_int32
    return check


def write(path, data):
    with open(path, "wb") as file:
        file.write(data)


def make_files(root):
    text = b"The quick brown fox jumps over the lazy dog\n"
    for name in ("same.bin", "same-copy.bin", "\U0001F600-\U0001D11E.bin"):
        write(os.path.join(root, name), text)
    write(os.path.join(root, "different.bin"), text.replace(b"fox", b"cat"))
    # What c_wchar_p leaves of a relative name: its first character. "x" and "y" hold the same
    # bytes, the two files named after them do not.
    write(os.path.join(root, "x"), text)
    write(os.path.join(root, "y"), text)
    write(os.path.join(root, "x-first.bin"), b"first\n")
    write(os.path.join(root, "y-second.bin"), b"second\n")


CASES = [  # name, first, second, expected
    ("same", "same.bin", "same-copy.bin", 1),
    ("different", "same.bin", "different.bin", -1),
    ("first missing", "absent.bin", "same.bin", -2),
    ("second missing", "same.bin", "absent.bin", -3),
    ("non-BMP name", "\U0001F600-\U0001D11E.bin", "same.bin", 1),
]

# c_wchar_p: an absolute path shrinks to "/", a directory; a relative one to its first character.
WIDE_CASES = [
    ("c_wchar_p, absolute paths", "same.bin", "same-copy.bin", True, -2),
    ("c_wchar_p, a first character that names a file", "x-first.bin", "y-second.bin", False, 1),
]


def main():
    if len(sys.argv) != 2:
        print("usage: python_host.py LIBRARY", file=sys.stderr)
        return 2
    library_path = sys.argv[1]
    check = load_check(library_path)
    wide = wide_check(library_path)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="filecrc-python-host-") as root:
        make_files(root)
        results = []
        for name, first, second, expected in CASES:
            first, second = os.path.join(root, first), os.path.join(root, second)
            results.append((name, check(utf16(first), utf16(second)), expected))
        os.chdir(root)
        for name, first, second, absolute, expected in WIDE_CASES:
            if absolute:
                first, second = os.path.join(root, first), os.path.join(root, second)
            results.append((name, wide(first, second), expected))
        os.chdir("/")
    for name, got, expected in results:
        ok = got == expected
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: expected {expected}, got {got}")
    print(f"{len(results) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
