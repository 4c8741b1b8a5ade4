#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds an installer that calls the nsFileCRC plug-in of one flavour, runs it silently under
Wine, and checks every result it wrote against the table below: the result pushed, the error
flag, and that the call left the stack as it found it. The files are made here, and the CRC-32
values expected are Python's zlib's, not this project's.

usage: run_plugin_installer.py --flavour FLAVOUR --plugins DIR --include DIR --makensis MAKENSIS
                               --wine WINE --work DIR
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FOX = b"The quick brown fox jumps over the lazy dog"
BIG_SIZE = 15_000_007  # read in two chunks of 15,000,000 and 7 bytes
RANDOM_START = 20261224
LEADING_ZEROS_CRC = 0x00EA789A
# For each length of EXPECTED from 1 to 8 digits, a CRC-32 of that many significant digits.
SHORT_CRCS = [int("EA789A5B"[:digits], 16) for digits in range(1, 9)]


def crc_text(data):
    return "%08X" % zlib.crc32(data)


def forced_suffix(prefix, target):
    """Four bytes that, appended to prefix, give a CRC-32 of target: the CRC-32 of prefix + X is
    affine in X over GF(2), so the 32 unit vectors' columns give a system solved here."""
    base = zlib.crc32(prefix + bytes(4))
    columns = [zlib.crc32(prefix + (1 << bit).to_bytes(4, "little")) ^ base for bit in range(32)]
    # Gaussian elimination over the rows of the augmented 32 x 33 system.
    rows = []
    for row_bit in range(32):
        row = sum(((columns[bit] >> row_bit) & 1) << bit for bit in range(32))
        rows.append([row, ((target ^ base) >> row_bit) & 1])
    solution = 0
    pivots = []
    for bit in range(32):
        pivot = next(i for i in range(len(pivots), 32) if rows[i][0] >> bit & 1)
        rows[len(pivots)], rows[pivot] = rows[pivot], rows[len(pivots)]
        for i in range(32):
            if i != len(pivots) and rows[i][0] >> bit & 1:
                rows[i][0] ^= rows[len(pivots)][0]
                rows[i][1] ^= rows[len(pivots)][1]
        pivots.append(bit)
    for index, bit in enumerate(pivots):
        solution |= rows[index][1] << bit
    suffix = solution.to_bytes(4, "little")
    assert zlib.crc32(prefix + suffix) == target
    return suffix


def make_files(work, non_ascii):
    generator = random.Random(RANDOM_START)
    big = generator.randbytes(BIG_SIZE)
    short = FOX
    long = FOX + forced_suffix(FOX, zlib.crc32(FOX))
    files = {
        "same.bin": FOX,
        "same-copy.bin": FOX,
        "different.bin": FOX.replace(b"fox", b"cat"),
        "short.bin": short,
        "long.bin": long,
        "empty.bin": b"",
        "empty-copy.bin": b"",
        "check.txt": b"123456789",
        # CRC-32 00EA789A: a stored value written without its leading zeros must match it.
        "leading-zeros.bin": FOX + forced_suffix(FOX, LEADING_ZEROS_CRC),
        "big.bin": big,
        "big-copy.bin": big,
        "big-changed.bin": big[:-1] + bytes([big[-1] ^ 1]),
        non_ascii: FOX,
    }
    for digits, crc in enumerate(SHORT_CRCS, 1):
        files["crc-%d-digits.bin" % digits] = FOX + forced_suffix(FOX, crc)
    for name, data in files.items():
        with open(os.path.join(work, name), "wb") as file:
            file.write(data)
    os.mkdir(os.path.join(work, "folder"))
    os.mkdir(os.path.join(work, "with spaces"))
    with open(os.path.join(work, "with spaces", "same.bin"), "wb") as file:
        file.write(FOX)
    return files


def table(files, non_ascii):
    """(name, NSIS lines of the case, result, error flag, below): each function over the cases.
    A row of Case or Bare stands for two lines of results: the call after ClearErrors, and after
    SetErrors (see with_flag_set)."""
    fox = crc_text(FOX)
    big = crc_text(files["big.bin"])
    error = ("error", "1")

    # The error flag after a call: set by every result but 1 and -1, which leave it as it was.
    def flag_after(result):
        return "0" if result in ("1", "-1") or len(result) == 8 else "1"

    def call(name, function, arguments, result):
        paths = " ".join('"%s"' % a.replace("@", "$EXEDIR\\") for a in arguments)
        return (name, "!insertmacro Case `%s` %s `%s`" % (name, function, paths), result,
                flag_after(result), "below")

    def bare(name, function, arguments):
        paths = " ".join('"$EXEDIR\\%s"' % a for a in arguments)
        return (name, "!insertmacro Bare `%s` %s `%s`" % (name, function, paths), *error, "empty")

    rows = [
        call("Compare same", "Compare", ["@same.bin", "@same-copy.bin"], "1"),
        call("Compare different", "Compare", ["@same.bin", "@different.bin"], "-1"),
        call("Compare different lengths, equal CRC-32", "Compare", ["@short.bin", "@long.bin"], "-1"),
        call("Compare first missing", "Compare", ["@absent.bin", "@same.bin"], "-2"),
        call("Compare second missing", "Compare", ["@same.bin", "@absent.bin"], "-3"),
        call("Compare a directory first", "Compare", ["@folder", "@same.bin"], "-2"),
        call("Compare a directory second", "Compare", ["@same.bin", "@folder"], "-2"),
        call("Compare a device name", "Compare", ["@same.bin", "NUL"], "-2"),
        call("Compare a device name first", "Compare", ["NUL", "@same.bin"], "-2"),
        call("Compare over 15,000,000 bytes, same", "Compare", ["@big.bin", "@big-copy.bin"], "1"),
        call("Compare over 15,000,000 bytes, last byte changed", "Compare",
             ["@big.bin", "@big-changed.bin"], "-1"),
        call("Compare two empty files", "Compare", ["@empty.bin", "@empty-copy.bin"], "1"),
        call("Compare a non-ASCII name", "Compare", ["@" + non_ascii, "@same.bin"], "1"),
        bare("Compare with one argument", "Compare", ["same.bin"]),
        bare("Compare with no argument", "Compare", []),
        # NSIS's stack has no frames: a call short of an argument takes the item beneath its
        # arguments as the last of them, here "below" as the second path (missing).
        ("Compare with one argument, an item beneath it", "\n".join([
            "Push below", "ClearErrors", 'nsFileCRC::Compare "$EXEDIR\\same.bin"', "Pop $R0",
            "!insertmacro Record `Compare with one argument, an item beneath it` $R0"]),
         "-3", "1", "empty"),

        call("Crc32 123456789", "Crc32", ["@check.txt"], "CBF43926"),
        call("Crc32 empty file", "Crc32", ["@empty.bin"], "00000000"),
        call("Crc32 a file", "Crc32", ["@same.bin"], fox),
        call("Crc32 different lengths, equal CRC-32 (short)", "Crc32", ["@short.bin"], fox),
        call("Crc32 different lengths, equal CRC-32 (long)", "Crc32", ["@long.bin"], fox),
        call("Crc32 over 15,000,000 bytes, as zlib's", "Crc32", ["@big.bin"], big),
        call("Crc32 a non-ASCII name", "Crc32", ["@" + non_ascii], fox),
        call("Crc32 missing", "Crc32", ["@absent.bin"], "error"),
        call("Crc32 a directory", "Crc32", ["@folder"], "error"),
        call("Crc32 a device name", "Crc32", ["NUL"], "error"),
        call("Crc32 leading zeros, 8 digits", "Crc32", ["@leading-zeros.bin"], "00EA789A"),
        bare("Crc32 with no argument", "Crc32", []),

        call("Check upper case", "Check", ["@check.txt", "CBF43926"], "1"),
        call("Check lower case", "Check", ["@check.txt", "cbf43926"], "1"),
        call("Check 0x", "Check", ["@check.txt", "0xCBF43926"], "1"),
        call("Check 0X, mixed case", "Check", ["@check.txt", "0XcBf43926"], "1"),
        call("Check different", "Check", ["@check.txt", "CBF43927"], "-1"),
        call("Check empty file", "Check", ["@empty.bin", "00000000"], "1"),
        call("Check over 15,000,000 bytes", "Check", ["@big.bin", big], "1"),
        call("Check different lengths, equal CRC-32: alike", "Check", ["@long.bin", fox], "1"),
        call("Check a non-ASCII name", "Check", ["@" + non_ascii, fox.lower()], "1"),
        call("Check missing", "Check", ["@absent.bin", "CBF43926"], "-2"),
        call("Check a directory", "Check", ["@folder", "CBF43926"], "-2"),
        call("Check a device name", "Check", ["NUL", "CBF43926"], "-2"),
        call("Check a CRC-32 with leading zeros, as 6 digits", "Check",
             ["@leading-zeros.bin", "EA789A"], "1"),
        call("Check a CRC-32 with leading zeros, as 7 digits", "Check",
             ["@leading-zeros.bin", "0ea789a"], "1"),
        call("Check a CRC-32 with leading zeros, as 8 digits", "Check",
             ["@leading-zeros.bin", "00EA789A"], "1"),
        call("Check a CRC-32 with leading zeros, 0x and 6 digits", "Check",
             ["@leading-zeros.bin", "0xea789A"], "1"),
        call("Check a CRC-32 with leading zeros, a digit less is another number", "Check",
             ["@leading-zeros.bin", "EA789"], "-1"),
        call("Check 1 digit, 0x", "Check", ["@crc-1-digits.bin", "0x00e"], "1"),
    ]
    for digits, crc in enumerate(SHORT_CRCS, 1):
        text = "%X" % crc
        rows.append(call("Check %d digit%s" % (digits, "s"[:digits - 1]), "Check",
                         ["@crc-%d-digits.bin" % digits, text], "1"))
    rows += [
        call("Check " + what, "Check", ["@check.txt", expected], "error") for what, expected in [
            ("9 digits", "CBF439260"),
            ("9 digits, a leading zero", "0CBF43926"),
            ("not hex", "CBF4392G"),
            ("0x alone", "0x"),
            ("empty expected", ""),
            ("a plus sign", "+BF43926"),
            ("a minus sign", "-1"),
            ("0x and a sign", "0x-1"),
            ("a leading space", " CBF43926"),
            ("a trailing space", "CBF43926 "),
            ("a space inside", "CBF4 3926"),
            ("a tab", "CBF43926$\\t"),
            ("x without its 0", "xCBF43926"),
            ("0x twice", "0x0xCBF43926"),
        ]]
    rows += [
        call("Check not hex, file missing: nothing read", "Check", ["@absent.bin", "xyz"], "error"),
        bare("Check with one argument", "Check", ["check.txt"]),
        bare("Check with no argument", "Check", []),
    ]

    # The error flag: a call that succeeds leaves a flag that the script set as it was, and
    # one cleared after a failed call is not set again by a call that succeeds.
    rows += [
        ("error flag set by the script, a call that succeeds", "\n".join([
            "SetErrors", 'nsFileCRC::Crc32 "$EXEDIR\\check.txt"', "Pop $R0",
            "!insertmacro Record `error flag set by the script, a call that succeeds` $R0"]),
         "CBF43926", "1", "empty"),
        ("error flag cleared after a failed call", "\n".join([
            'nsFileCRC::Crc32 "$EXEDIR\\absent.bin"', "Pop $R0", "ClearErrors",
            'nsFileCRC::Crc32 "$EXEDIR\\check.txt"', "Pop $R0",
            "!insertmacro Record `error flag cleared after a failed call` $R0"]),
         "CBF43926", "0", "empty"),
    ]

    # A path with spaces on the installer's command line: the installer starts itself with the
    # command line exactly as written (ExecWait) and reads what that run found. ${GetOptions}
    # takes a value quoted after the equals sign; an option quoted as a whole, as programs that
    # quote each argument pass it, is not found.
    def child(name, option, result):
        return (name, "\n".join([
            "ExecWait `\"$EXEPATH\" /S /child %s`" % option,
            "ClearErrors", 'FileOpen $R3 "$EXEDIR\\child.txt" r', "FileRead $R3 $R0",
            "FileClose $R3", "!insertmacro Record `%s` $R0" % name]), result, "0", "empty")

    spaced = "$EXEDIR\\with spaces\\same.bin"
    rows += [
        child("command line, path with spaces quoted after =", '/path="%s"' % spaced, fox),
        child("command line, option quoted as a whole", '"/path=%s"' % spaced, "error"),
    ]

    # The include file's macros and LogicLib tests.
    def macro(name, which, arguments, result, flag="0"):
        paths = " ".join('"%s"' % a.replace("@", "$EXEDIR\\") for a in arguments)
        return (name, "!insertmacro Macro `%s` %s `%s`" % (name, which, paths), result, flag,
                "below")

    def test(name, first, which, second, result, flag="0"):
        return (name, "!insertmacro Test `%s` `%s` %s `%s`" % (
            name, first.replace("@", "$EXEDIR\\"), which, second.replace("@", "$EXEDIR\\")),
            result, flag, "below")

    rows += [
        macro("macro FileCRC_Compare", "FileCRC_Compare", ["@same.bin", "@same-copy.bin"], "1"),
        macro("macro FileCRC_Crc32", "FileCRC_Crc32", ["@check.txt"], "CBF43926"),
        macro("macro FileCRC_Crc32 missing", "FileCRC_Crc32", ["@absent.bin"], *error),
        macro("macro FileCRC_Check", "FileCRC_Check", ["@check.txt", "cbf43926"], "1"),
        macro("macro FileCRC_Check missing", "FileCRC_Check", ["@absent.bin", "cbf43926"], "-2",
              "1"),
        test("test FileCRC_Same, same", "@same.bin", "FileCRC_Same", "@same-copy.bin", "true"),
        test("test FileCRC_Same, different", "@same.bin", "FileCRC_Same", "@different.bin", "false"),
        test("test FileCRC_Same, missing", "@absent.bin", "FileCRC_Same", "@same.bin", "false",
             "1"),
        test("test FileCRC_Matches, equal", "@check.txt", "FileCRC_Matches", "0xcbf43926", "true"),
        test("test FileCRC_Matches, different", "@check.txt", "FileCRC_Matches", "00000000", "false"),
        test("test FileCRC_Matches, leading zeros left out", "@leading-zeros.bin",
             "FileCRC_Matches", "EA789A", "true"),
    ]
    # Nothing holds the plug-in after a call (no /NOUNLOAD): NSIS has unloaded it, and its file
    # in $PLUGINSDIR can be deleted, which a loaded DLL's cannot.
    name = "the plug-in after the last call"
    rows.append((name, "\n".join([
        "ClearErrors", 'Delete "$PLUGINSDIR\\nsFileCRC.dll"', "StrCpy $R0 deleted",
        '${If} ${FileExists} "$PLUGINSDIR\\nsFileCRC.dll"', "StrCpy $R0 loaded", "${EndIf}",
        "!insertmacro Record `%s` $R0" % name]), "deleted", "0", "empty"))
    return rows


def with_flag_set(rows):
    """The rows, and for each call that Case or Bare makes twice, its run after SetErrors: the
    same result and stack, and the flag set, whatever the result."""
    for row in rows:
        yield row
        name, lines, result, _, below = row
        if lines.startswith(("!insertmacro Case ", "!insertmacro Bare ")):
            yield (name + " (flag set)", lines, result, "1", below)


def main():
    parser = argparse.ArgumentParser()
    for option in ("flavour", "plugins", "include", "makensis", "wine", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    # x86-ansi: a name Windows-1252 spells, with characters it places apart from Latin-1 (a
    # byte widened as it stands would name another file); the Unicode flavours: CJK and a
    # character outside the BMP.
    non_ascii = "Grüße-€-œ.bin" if args.flavour == "x86-ansi" else "Grüße-日本-😀.bin"
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    files = make_files(args.work, non_ascii)
    rows = table(files, non_ascii)

    cases = os.path.join(args.work, "cases.nsh")
    with open(cases, "w", encoding="utf-8") as file:
        file.write("".join(lines + "\n" for _, lines, *_ in rows))
    installer = os.path.join(args.work, "plugin-installer.exe")
    build = [args.makensis, "-V2", "-WX", "-INPUTCHARSET", "UTF8", "-DFLAVOUR=" + args.flavour,
             "-DPLUGINS=" + args.plugins, "-DINCLUDE=" + args.include, "-DCASES=" + cases,
             "-DOUTFILE=" + installer, os.path.join(HERE, "plugin_installer.nsi")]
    built = subprocess.run(build, capture_output=True, text=True)
    if built.returncode != 0:
        print(built.stdout + built.stderr)
        sys.exit("makensis failed with %d" % built.returncode)

    # The installer is of the flavour's width: amd64-unicode runs under 64-bit Wine.
    with open(installer, "rb") as file:
        header = file.read(4096)
    pe = int.from_bytes(header[0x3C:0x40], "little")
    machine = int.from_bytes(header[pe + 4:pe + 6], "little")
    expected_machine = 0x8664 if args.flavour == "amd64-unicode" else 0x14C
    if machine != expected_machine:
        sys.exit("the installer's machine is %#x, not %#x" % (machine, expected_machine))

    ran = subprocess.run([args.wine, installer, "/S"], cwd=args.work)
    results_file = os.path.join(args.work, "results.txt")
    if not os.path.exists(results_file):
        sys.exit("the installer wrote no results (exit status %d)" % ran.returncode)
    # FileWrite writes the installer's ANSI code page, in the Unicode flavours too; every line
    # is ASCII.
    with open(results_file, "rb") as file:
        text = file.read().decode("ascii", errors="replace")
    got = {}
    for line in text.splitlines():
        name, _, rest = line.partition("|")
        got[name] = rest

    failures = 0
    print("%s: code page %s" % (args.flavour, got.get("code page", "?")))
    for name, _, result, flag, below in with_flag_set(rows):
        expected = "|".join((result, flag, below))
        actual = got.get(name, "(no line)")
        ok = actual == expected
        failures += not ok
        print("%s %s: %s%s" % ("ok  " if ok else "FAIL", name, actual,
                               "" if ok else " (expected %s)" % expected))
    if "end" not in got:
        failures += 1
        print("FAIL the installer did not reach its end")
    if ran.returncode != 0:
        failures += 1
        print("FAIL the installer exited with %d" % ran.returncode)
    if failures:
        sys.exit("%d of %d cases failed; the files are left in %s" % (
            failures, len(list(with_flag_set(rows))), args.work))
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
