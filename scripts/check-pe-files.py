#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads every PE file of an unpacked Windows release (x86/, x64/ and the NSIS plug-ins under
# ROOT) with pefile and fails on a regression of what a Windows release engineer signs off:
# - every file: its machine; exactly the DllCharacteristics listed below (ASLR, DEP, high-entropy
#   ASLR on x64; on the commands terminal-server awareness; on filecrc.dll Control Flow Guard,
#   and NO_SEH on x86); no section both writable and executable; the PE timestamps (COFF
#   header, debug directory) equal to --timestamp and never zero (the export table's zero or
#   that); a CheckSum that matches the file; a version resource; no import of a mingw runtime
#   DLL;
# - each NSIS plug-in: at most 48 KiB, imports from KERNEL32.dll and msvcrt.dll alone;
# - each filecrc.dll: at most 48 KiB; the one export; exactly the imports listed below; no TLS
#   directory (no callbacks to run at load); a load configuration whose security cookie holds
#   Windows' default value (which the loader replaces) and whose Control Flow Guard fields are
#   filled; a CodeView record naming filecrc.pdb, whose GUID and age match SYMBOLS/ARCH/filecrc.pdb
#   (read with llvm-pdbutil) when --symbols is given.
# --report prints each file's characteristics and checks nothing.
# Usage: check-pe-files.py [--report] [--timestamp N] [--symbols DIR] ROOT
import argparse
import os
import re
import subprocess
import sys

import pefile

MOST_DLL_BYTES = 48 * 1024
MOST_PLUGIN_BYTES = 48 * 1024  # as check-nsis-plugin.sh holds them
NUL = b"\0"
# The kinds of file that carry a version resource.
VERSIONED = {"dll", "exe", "plugin"}
MACHINES = {"x86": 0x14C, "x64": 0x8664}
DEFAULT_COOKIES = {"x86": 0xBB40E64E, "x64": 0x00002B992DDFA232}
MINGW_RUNTIME_DLLS = re.compile(r"^(libstdc\+\+|libgcc_s|libwinpthread|libssp)", re.IGNORECASE)

# What the loader resolves for the DLL: the file and memory calls of the platform code alone.
DLL_IMPORTS = {
    "KERNEL32.dll": {"CloseHandle", "CreateFileW", "DeviceIoControl", "FindClose",
                     "FindFirstFileW", "GetFileAttributesW", "GetFileInformationByHandle",
                     "GetFileInformationByHandleEx", "GetFileSizeEx", "GetFileType",
                     "GetFullPathNameW", "GetLastError", "GetModuleHandleW", "GetProcAddress",
                     "ReadFile", "SetLastError", "VirtualAlloc", "VirtualFree"},
    "msvcrt.dll": {"_aligned_free", "_aligned_malloc", "free", "malloc", "memcpy"},
}
DLL_EXPORTS = {"CheckFileCRC_VC": 1}
# Every PE file of the release: its machine, its path and its kind.
FILES = [
    ("x86", "x86/filecrc.dll", "dll"), ("x86", "x86/filecrc.exe", "exe"),
    ("x64", "x64/filecrc.dll", "dll"), ("x64", "x64/filecrc.exe", "exe"),
    ("x86", "nsis/Plugins/x86-unicode/nsFileCRC.dll", "plugin"),
    ("x86", "nsis/Plugins/x86-ansi/nsFileCRC.dll", "plugin"),
    ("x64", "nsis/Plugins/amd64-unicode/nsFileCRC.dll", "plugin"),
]
PLUGIN_IMPORTS = {"KERNEL32.dll", "msvcrt.dll"}


def characteristics(arch, kind):
    flags = {"DYNAMIC_BASE", "NX_COMPAT"}
    if arch == "x64":
        flags.add("HIGH_ENTROPY_VA")
    if kind == "exe":
        flags.add("TERMINAL_SERVER_AWARE")
    if kind == "dll":
        flags.add("GUARD_CF")
        if arch == "x86":
            flags.add("NO_SEH")
    return flags


def dll_characteristics(pe):
    value = pe.OPTIONAL_HEADER.DllCharacteristics
    return {name.replace("IMAGE_DLLCHARACTERISTICS_", "") for name, bit in pefile.dll_characteristics
            if value & bit}


def imports(pe):
    found = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        found[entry.dll.decode()] = {i.name.decode() if i.name else f"#{i.ordinal}"
                                     for i in entry.imports}
    return found


def codeview(pe):
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        if entry.struct.Type == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_CODEVIEW"] and entry.entry:
            cv = entry.entry
            guid = (f"{cv.Signature_Data1:08X}-{cv.Signature_Data2:04X}-{cv.Signature_Data3:04X}-"
                    f"{cv.Signature_Data4:02X}{cv.Signature_Data5:02X}-"
                    f"{cv.Signature_Data6.hex().upper()}")
            return cv.PdbFileName.rstrip(NUL).decode(), guid, cv.Age
    return None


def pdb_identity(pdbutil, pdb):
    summary = subprocess.run([pdbutil, "dump", "-summary", pdb], check=True,
                             capture_output=True, text=True).stdout
    guid = re.search(r"GUID: \{([0-9A-F-]+)\}", summary)
    age = re.search(r"Age: (\d+)", summary)
    return (guid.group(1) if guid else None), (int(age.group(1)) if age else None)


def describe(path, pe):
    oh = pe.OPTIONAL_HEADER
    lines = [f"{path}: {os.path.getsize(path)} bytes, machine {pe.FILE_HEADER.Machine:#x}, "
             f"timestamp {pe.FILE_HEADER.TimeDateStamp}, CheckSum {oh.CheckSum:#x} "
             f"(computed {pe.generate_checksum():#x})",
             "  DllCharacteristics: " + " ".join(sorted(dll_characteristics(pe)))]
    directories = [d.name.replace("IMAGE_DIRECTORY_ENTRY_", "") for d in oh.DATA_DIRECTORY
                   if d.Size]
    lines.append("  directories: " + " ".join(directories))
    if hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG"):
        lc = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
        lines.append(f"  load config: {lc.Size} bytes, GuardFlags {getattr(lc, 'GuardFlags', 0):#x}, "
                     f"{getattr(lc, 'GuardCFFunctionCount', 0)} CFG targets")
    if hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        lines.append(f"  TLS callbacks at {pe.DIRECTORY_ENTRY_TLS.struct.AddressOfCallBacks:#x}")
    cv = codeview(pe)
    if cv:
        lines.append(f"  CodeView: {cv[0]} {{{cv[1]}}} age {cv[2]}")
    for dll, names in sorted(imports(pe).items()):
        lines.append(f"  imports {dll}: {len(names)} functions")
    return "\n".join(lines)


def check_version_strings(pe, arch, fail):
    """LegalCopyright is the licence's copyright line, year included, and Comments names the
    width, which the x86 and x64 files' strings would otherwise share."""
    licence = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "LICENSE")
    with open(licence, encoding="utf-8") as f:
        copyright_line = next(line.strip() for line in f if line.startswith("Copyright "))
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    width = {"x86": "32-bit (x86)", "x64": "64-bit (x64)"}[arch]
    if strings.get("LegalCopyright") != copyright_line:
        fail(f"LegalCopyright {strings.get('LegalCopyright')!r}, not {copyright_line!r}")
    if width not in strings.get("Comments", ""):
        fail(f"Comments {strings.get('Comments')!r} does not name the width, {width!r}")


def check(path, arch, kind, pe, args, fail):
    if pe.FILE_HEADER.Machine != MACHINES[arch]:
        fail(f"machine {pe.FILE_HEADER.Machine:#x}, not {arch}")
    have, want = dll_characteristics(pe), characteristics(arch, kind)
    if have != want:
        fail(f"DllCharacteristics {sorted(have)}, expected {sorted(want)}")
    for section in pe.sections:
        if (section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"] and
                section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]):
            fail(f"section {section.Name.rstrip(NUL).decode()} is writable and executable")
    stamps = [("COFF header", pe.FILE_HEADER.TimeDateStamp)]
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        stamps.append(("debug directory", entry.struct.TimeDateStamp))
    for where, stamp in stamps:
        if stamp == 0 or (args.timestamp is not None and stamp != args.timestamp):
            fail(f"{where} timestamp {stamp}, expected {args.timestamp or 'not zero'}")
    # lld leaves the export table's stamp zero, which changes with nothing.
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        stamp = pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp
        if stamp not in (0, args.timestamp):
            fail(f"export table timestamp {stamp}, expected 0 or {args.timestamp}")
    if pe.OPTIONAL_HEADER.CheckSum != pe.generate_checksum():
        fail(f"CheckSum {pe.OPTIONAL_HEADER.CheckSum:#x}, the file's is {pe.generate_checksum():#x}")
    if kind in VERSIONED and not getattr(pe, "VS_FIXEDFILEINFO", None):
        fail("no version resource")
    elif kind in VERSIONED:
        check_version_strings(pe, arch, fail)
    runtime = [dll for dll in imports(pe) if MINGW_RUNTIME_DLLS.match(dll)]
    if runtime:
        fail(f"imports the mingw runtime: {runtime}")
    if kind == "plugin":
        size = os.path.getsize(path)
        if size > MOST_PLUGIN_BYTES:
            fail(f"{size} bytes, more than {MOST_PLUGIN_BYTES}")
        if set(imports(pe)) - PLUGIN_IMPORTS:
            fail(f"imports {sorted(imports(pe))}, not only {sorted(PLUGIN_IMPORTS)}")
    if kind != "dll":
        return

    size = os.path.getsize(path)
    if size > MOST_DLL_BYTES:
        fail(f"{size} bytes, more than {MOST_DLL_BYTES}")
    exports = {e.name.decode(): e.ordinal for e in pe.DIRECTORY_ENTRY_EXPORT.symbols} \
        if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else {}
    if exports != DLL_EXPORTS:
        fail(f"exports {exports}, expected {DLL_EXPORTS}")
    if imports(pe) != DLL_IMPORTS:
        fail(f"imports {imports(pe)}, expected {DLL_IMPORTS}")
    if hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        fail("a TLS directory: the loader would run its callbacks")
    if not hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG"):
        fail("no load configuration directory")
    else:
        lc = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
        base = pe.OPTIONAL_HEADER.ImageBase
        width = 4 if arch == "x86" else 8
        cookie = (pe.get_data(lc.SecurityCookie - base, width) if lc.SecurityCookie else b"")
        if int.from_bytes(cookie, "little") != DEFAULT_COOKIES[arch]:
            fail("the load configuration's security cookie is not Windows' default value, "
                 "which the loader replaces with a random one")
        guard_fields = ["GuardCFCheckFunctionPointer", "GuardCFFunctionTable", "GuardCFFunctionCount"]
        if arch == "x64":
            guard_fields.append("GuardCFDispatchFunctionPointer")
        empty = [f for f in guard_fields if not getattr(lc, f, 0)]
        if empty or not getattr(lc, "GuardFlags", 0) & 0x100:  # IMAGE_GUARD_CF_INSTRUMENTED
            fail(f"Control Flow Guard fields not filled: {empty}, GuardFlags "
                 f"{getattr(lc, 'GuardFlags', 0):#x}")
    cv = codeview(pe)
    if not cv or cv[0] != "filecrc.pdb":
        fail(f"CodeView record {cv}, expected one naming filecrc.pdb")
    elif args.symbols:
        pdb = os.path.join(args.symbols, arch, "filecrc.pdb")
        guid, age = pdb_identity(args.pdbutil, pdb)
        if (guid, age) != (cv[1], cv[2]):
            fail(f"{pdb} is {{{guid}}} age {age}, the DLL names {{{cv[1]}}} age {cv[2]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--timestamp", type=int)
    parser.add_argument("--symbols")
    parser.add_argument("--pdbutil", default="llvm-pdbutil-19")
    parser.add_argument("root")
    args = parser.parse_args()

    failures = 0
    for arch, name, kind in FILES:
        path = os.path.join(args.root, name)
        pe = pefile.PE(path)
        if args.report:
            print(describe(path, pe))
            continue

        def fail(message, path=path):
            nonlocal failures
            failures += 1
            print(f"FAIL: {path}: {message}")

        check(path, arch, kind, pe, args, fail)
    if failures:
        sys.exit(1)
    if not args.report:
        print(f"{args.root}: every PE file's characteristics, sizes, imports, timestamps and "
              f"checksums hold")


if __name__ == "__main__":
    main()
