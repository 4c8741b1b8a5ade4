#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads every PE file of a Windows release tree (x86/, x64/ and the NSIS plug-ins under ROOT,
# or those of one width with --arch) with pefile and fails on a regression of what a Windows
# release engineer signs off. Every file, the DLL, the command and the plug-ins alike:
# - its machine (PE32+ on x64); exactly the DllCharacteristics listed below (ASLR, DEP,
#   Control Flow Guard, high-entropy ASLR on x64, NO_SEH on x86, terminal-server awareness on
#   the commands); no section both writable and executable; no symbol table, no DWARF section;
# - the PE timestamps (COFF header, debug directory) equal to --timestamp and never zero (the
#   export table's zero or that); a CheckSum that matches the file; a version resource whose
#   LegalCopyright is the licence's line, with the year, and whose Comments name the width; no
#   import of a mingw runtime DLL;
# - a load configuration whose security cookie holds Windows' default value (which the loader,
#   or else the entry point, replaces) and whose Control Flow Guard fields are filled; a
#   non-empty table of call targets, each on a 16-byte boundary (the loader's bitmap has two
#   bits per 16 bytes) and none an indirect jump through a register (a target that jumps
#   wherever a register points lets any indirect call pass the check);
# - the CET shadow-stack compatible mark (IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS);
# - a CodeView record naming its PDB by file name, no two files of one folder naming one PDB;
#   with --symbols, that PDB in the same folder of SYMBOLS, with the record's GUID and age, and
#   among its public symbols none of the C++ runtime or unwinder, nor any function only the tests
#   call (test-only-symbols.sh); read with llvm-pdbutil.
# Each filecrc.dll: at most 48 KiB; the one export at ordinal 1; exactly the imports listed
# below; no TLS directory (no callbacks to run at load). Each NSIS plug-in: at most 48 KiB;
# its three exports by their plain names; imports from KERNEL32.dll and msvcrt.dll alone; its
# own FileDescription. On x86 every export returns with a plain `ret` (cdecl: the caller pops
# the arguments), read with objdump from its address to its first return.
# --file NAME=PATH checks PATH as the release's NAME (x86/filecrc.dll, ...) instead of a tree.
# --report prints each file's characteristics and checks nothing.
# Usage: check-pe-files.py [--report] [--timestamp N] [--symbols DIR] [--arch x86|x64]
#                          [--file NAME=PATH]... [ROOT]
import argparse
import os
import re
import shutil
import subprocess
import sys

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
# The most bytes of the image itself: an Authenticode signature appended to the file (the
# certificate table) is left out, as its size is the signer's certificate chain's, not ours.
MOST_BYTES = {"dll": 48 * 1024, "plugin": 48 * 1024}
NUL = b"\0"
MACHINES = {"x86": 0x14C, "x64": 0x8664}
PE32_PLUS = 0x20B
DEFAULT_COOKIES = {"x86": 0xBB40E64E, "x64": 0x00002B992DDFA232}
MINGW_RUNTIME_DLLS = re.compile(r"^(libstdc\+\+|libgcc_s|libwinpthread|libssp)", re.IGNORECASE)
RUNTIME_SYMBOLS = re.compile(r"^_?(__gxx_personality|_Unwind_|__cxa_|_ZSt|_ZNSt|_ZNKSt|"
                             r"__register_frame)")
IMAGE_GUARD_CF_INSTRUMENTED = 0x100
IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20
IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT = 0x1
WIDTHS = {"x86": "32-bit (x86)", "x64": "64-bit (x64)"}

# What the loader resolves for the DLL: the file and memory calls of the platform code, and
# what the entry point seeds the stack guard from.
DLL_IMPORTS = {
    "KERNEL32.dll": {"CloseHandle", "CreateFileW", "DeviceIoControl", "FindClose",
                     "FindFirstFileW", "GetFileAttributesW", "GetFileInformationByHandle",
                     "GetFileInformationByHandleEx", "GetFileSizeEx", "GetFileType",
                     "GetFullPathNameW", "GetLastError", "GetModuleHandleW", "GetProcAddress",
                     "ReadFile", "SetLastError", "VirtualAlloc",
                     "VirtualFree",
                     "GetCurrentProcessId", "GetCurrentThreadId", "GetSystemTimeAsFileTime",
                     "GetTickCount", "QueryPerformanceCounter"},
    "msvcrt.dll": {"_aligned_free", "_aligned_malloc", "free", "malloc", "memcpy"},
}
EXPORTS = {"dll": {"CheckFileCRC_VC": 1}}
PLUGIN_EXPORTS = {"Check", "Compare", "Crc32"}
PLUGIN_IMPORTS = {"KERNEL32.dll", "msvcrt.dll"}
PLUGIN_DESCRIPTION = "filecrc NSIS plug-in"
# Every PE file of the release: its machine, its path and its kind.
FILES = [
    ("x86", "x86/filecrc.dll", "dll"), ("x86", "x86/filecrc.exe", "exe"),
    ("x64", "x64/filecrc.dll", "dll"), ("x64", "x64/filecrc.exe", "exe"),
    ("x86", "nsis/Plugins/x86-unicode/nsFileCRC.dll", "plugin"),
    ("x86", "nsis/Plugins/x86-ansi/nsFileCRC.dll", "plugin"),
    ("x64", "nsis/Plugins/amd64-unicode/nsFileCRC.dll", "plugin"),
]


def characteristics(arch, kind):
    flags = {"DYNAMIC_BASE", "NX_COMPAT", "GUARD_CF"}
    flags.add("HIGH_ENTROPY_VA" if arch == "x64" else "NO_SEH")
    if kind == "exe":
        flags.add("TERMINAL_SERVER_AWARE")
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


def exports(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return {}
    return {(e.name.decode() if e.name else None): e.ordinal
            for e in pe.DIRECTORY_ENTRY_EXPORT.symbols}


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


def codeview(pe):
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        if entry.struct.Type == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_CODEVIEW"] and entry.entry:
            cv = entry.entry
            guid = (f"{cv.Signature_Data1:08X}-{cv.Signature_Data2:04X}-{cv.Signature_Data3:04X}-"
                    f"{cv.Signature_Data4:02X}{cv.Signature_Data5:02X}-"
                    f"{cv.Signature_Data6.hex().upper()}")
            return cv.PdbFileName.rstrip(NUL).decode(), guid, cv.Age
    return None


def cet_compatible(pe):
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        if entry.struct.Type == IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS:
            data = pe.get_data(entry.struct.AddressOfRawData, entry.struct.SizeOfData)
            if int.from_bytes(data[:4], "little") & IMAGE_DLLCHARACTERISTICS_EX_CET_COMPAT:
                return True
    return False


def guard_targets(pe):
    """The RVAs of the load configuration's table of valid call targets (GFIDS)."""
    lc = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    count = getattr(lc, "GuardCFFunctionCount", 0)
    if not count:
        return []
    # Each entry is an RVA followed by the number of metadata bytes GuardFlags' top nibble gives.
    stride = 4 + ((lc.GuardFlags >> 28) & 0xF)
    table = pe.get_data(lc.GuardCFFunctionTable - pe.OPTIONAL_HEADER.ImageBase, stride * count)
    return [int.from_bytes(table[i:i + 4], "little") for i in range(0, len(table), stride)]


def jumps_through_register(code, arch):
    """Whether the instruction at the start of code is an indirect jmp whose target comes from
    a register: jmp *%reg, or jmp *disp(%reg) and its indexed forms. jmp *absolute (x86) and
    jmp *disp(%rip) (x64), as import thunks jump, read their target from a fixed place."""
    i = 0
    if code[:4] in (b"\xf3\x0f\x1e\xfb", b"\xf3\x0f\x1e\xfa"):  # endbr32, endbr64
        i = 4
    while i < len(code) and (code[i] == 0x3E or (arch == "x64" and 0x40 <= code[i] <= 0x4F)):
        i += 1  # notrack; REX
    if i + 1 >= len(code) or code[i] != 0xFF:
        return False
    modrm = code[i + 1]
    mod, reg, rm = modrm >> 6, (modrm >> 3) & 7, modrm & 7
    return reg in (4, 5) and not (mod == 0 and rm == 5)  # jmp near / far, not disp32 alone


def pdb_identity(pdbutil, pdb):
    summary = subprocess.run([pdbutil, "dump", "-summary", pdb], check=True,
                             capture_output=True, text=True).stdout
    guid = re.search(r"GUID: \{([0-9A-F-]+)\}", summary)
    age = re.search(r"Age: (\d+)", summary)
    return (guid.group(1) if guid else None), (int(age.group(1)) if age else None)


def pdb_publics(pdbutil, pdb):
    dump = subprocess.run([pdbutil, "dump", "-publics", pdb], check=True, capture_output=True,
                          text=True).stdout
    return re.findall(r"`(.*)`$", dump, re.MULTILINE)


def test_only_among(names, arch):
    """The functions of test-only-symbols.sh's list among the demangled names."""
    demangled = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                               capture_output=True, text=True).stdout
    script = f'source "{HERE}/test-only-symbols.sh"; test_only_among "$1" "$2"'
    found = subprocess.run(["bash", "-c", script, "test_only_among", demangled, arch],
                           check=True, capture_output=True, text=True).stdout
    return found.split()


def first_return(objdump, path, pe, rva):
    """The text of the first return instruction from rva on, within 4096 bytes."""
    start = pe.OPTIONAL_HEADER.ImageBase + rva
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", f"--start-address={start:#x}",
                              f"--stop-address={start + 4096:#x}", path], check=True,
                             capture_output=True, text=True).stdout
    match = re.search(r"^\s*[0-9a-f]+:\s+((?:repz? )?ret.*)$", listing, re.MULTILINE)
    return match.group(1).strip() if match else None


def describe(path, pe):
    oh = pe.OPTIONAL_HEADER
    lines = [f"{path}: {os.path.getsize(path)} bytes, machine {pe.FILE_HEADER.Machine:#x}, "
             f"timestamp {pe.FILE_HEADER.TimeDateStamp}, CheckSum {oh.CheckSum:#x} "
             f"(computed {pe.generate_checksum():#x})",
             "  DllCharacteristics: " + " ".join(sorted(dll_characteristics(pe))) +
             (" (CET compatible)" if cet_compatible(pe) else "")]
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


def check_headers(path, arch, kind, pe, args, fail):
    if pe.FILE_HEADER.Machine != MACHINES[arch]:
        fail(f"machine {pe.FILE_HEADER.Machine:#x}, not {arch}")
    if arch == "x64" and pe.OPTIONAL_HEADER.Magic != PE32_PLUS:
        fail(f"optional header magic {pe.OPTIONAL_HEADER.Magic:#x}, not PE32+")
    have, want = dll_characteristics(pe), characteristics(arch, kind)
    if have != want:
        fail(f"DllCharacteristics {sorted(have)}, expected {sorted(want)}")
    if not cet_compatible(pe):
        fail("no CET compatible mark (IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS)")
    for section in pe.sections:
        name = section.Name.rstrip(NUL).decode(errors="replace")
        if (section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"] and
                section.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]):
            fail(f"section {name} is writable and executable")
        if re.match(r"^/|^\.(z?debug|gnu_debuglink)", name):
            fail(f"debug section {name} in the file")
    if pe.FILE_HEADER.PointerToSymbolTable or pe.FILE_HEADER.NumberOfSymbols:
        fail("the file carries a symbol table")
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
    runtime = [dll for dll in imports(pe) if MINGW_RUNTIME_DLLS.match(dll)]
    if runtime:
        fail(f"imports the mingw runtime: {runtime}")
    signature = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]].Size
    size, most = os.path.getsize(path) - signature, MOST_BYTES.get(kind)
    if most and size > most:
        fail(f"{size} bytes without its signature, more than {most}")


def check_version(arch, kind, pe, fail):
    """A version resource whose LegalCopyright is the licence's copyright line, year included,
    and whose Comments name the width, which the x86 and x64 files' strings would otherwise
    share; a plug-in's FileDescription its own."""
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        fail("no version resource")
        return
    strings = version_strings(pe)
    if kind == "plugin" and not strings.get("FileDescription", "").startswith(PLUGIN_DESCRIPTION):
        fail(f"FileDescription {strings.get('FileDescription')!r}, not {PLUGIN_DESCRIPTION!r}")
    with open(os.path.join(HERE, "..", "LICENSE"), encoding="utf-8") as f:
        copyright_line = next(line.strip() for line in f if line.startswith("Copyright "))
    if strings.get("LegalCopyright") != copyright_line:
        fail(f"LegalCopyright {strings.get('LegalCopyright')!r}, not {copyright_line!r}")
    width = WIDTHS[arch]
    if width not in strings.get("Comments", ""):
        fail(f"Comments {strings.get('Comments')!r} does not name the width, {width!r}")


def check_load_config(arch, pe, fail):
    if not hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG"):
        fail("no load configuration directory")
        return
    lc = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    base = pe.OPTIONAL_HEADER.ImageBase
    width = 4 if arch == "x86" else 8
    cookie = pe.get_data(lc.SecurityCookie - base, width) if lc.SecurityCookie else b""
    if int.from_bytes(cookie, "little") != DEFAULT_COOKIES[arch]:
        fail("the load configuration's security cookie is not Windows' default value, "
             "which the loader replaces with a random one")
    guard_fields = ["GuardCFCheckFunctionPointer", "GuardCFFunctionTable", "GuardCFFunctionCount"]
    if arch == "x64":
        guard_fields.append("GuardCFDispatchFunctionPointer")
    empty = [f for f in guard_fields if not getattr(lc, f, 0)]
    if empty or not getattr(lc, "GuardFlags", 0) & IMAGE_GUARD_CF_INSTRUMENTED:
        fail(f"Control Flow Guard fields not filled: {empty}, GuardFlags "
             f"{getattr(lc, 'GuardFlags', 0):#x}")
        return
    targets = guard_targets(pe)
    unaligned = [f"{rva:#x}" for rva in targets if rva % 16]
    if unaligned:
        fail(f"{len(unaligned)} of {len(targets)} CFG targets not on a 16-byte boundary: "
             f"{' '.join(unaligned)}")
    jumps = [f"{rva:#x}" for rva in targets if jumps_through_register(pe.get_data(rva, 16), arch)]
    if jumps:
        fail(f"CFG targets that jump through a register: {' '.join(jumps)}")


def check_exports(path, arch, kind, pe, args, fail):
    found = exports(pe)
    if kind == "dll" and found != EXPORTS["dll"]:
        fail(f"exports {found}, expected {EXPORTS['dll']}")
    if kind == "plugin" and set(found) != PLUGIN_EXPORTS:
        fail(f"exports {sorted(map(str, found))}, not {sorted(PLUGIN_EXPORTS)}")
    if arch != "x86" or not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return  # x64 has one calling convention
    for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols:
        name = symbol.name.decode() if symbol.name else f"#{symbol.ordinal}"
        found_return = first_return(args.objdump, path, pe, symbol.address)
        if not found_return:
            fail(f"export {name}: no ret within 4096 bytes")
        elif re.match(r"(repz? )?ret\s+\$", found_return):
            fail(f"the export {name} pops its own arguments (not cdecl): {found_return}")


def check_symbols(name, arch, pe, args, fail, pdbs):
    cv = codeview(pe)
    if not cv or not cv[0] or "/" in cv[0] or "\\" in cv[0]:
        fail(f"CodeView record {cv}, expected one naming its PDB by file name")
        return
    folder = os.path.dirname(name)
    if (folder, cv[0].lower()) in pdbs:
        fail(f"names {cv[0]}, as {pdbs[(folder, cv[0].lower())]} in the same folder does")
    pdbs[(folder, cv[0].lower())] = name
    if not args.symbols:
        return
    pdb = os.path.join(args.symbols, folder, cv[0])
    if not os.path.isfile(pdb):
        fail(f"names {cv[0]}, which the symbols tree lacks ({pdb})")
        return
    guid, age = pdb_identity(args.pdbutil, pdb)
    if (guid, age) != (cv[1], cv[2]):
        fail(f"{pdb} is {{{guid}}} age {age}, the file names {{{cv[1]}}} age {cv[2]}")
    publics = pdb_publics(args.pdbutil, pdb)
    runtime = sorted({p for p in publics if RUNTIME_SYMBOLS.match(p)})[:5]
    if runtime:
        fail(f"C++ runtime or unwinder linked in: {' '.join(runtime)}")
    test_only = test_only_among(publics, arch)
    if test_only:
        fail(f"test-only functions in the file: {' '.join(test_only)}")


def check(path, name, arch, kind, pe, args, fail, pdbs):
    check_headers(path, arch, kind, pe, args, fail)
    check_version(arch, kind, pe, fail)
    check_load_config(arch, pe, fail)
    check_exports(path, arch, kind, pe, args, fail)
    check_symbols(name, arch, pe, args, fail, pdbs)
    if kind == "plugin" and set(imports(pe)) - PLUGIN_IMPORTS:
        fail(f"imports {sorted(imports(pe))}, not only {sorted(PLUGIN_IMPORTS)}")
    if kind == "dll":
        if imports(pe) != DLL_IMPORTS:
            fail(f"imports {imports(pe)}, expected {DLL_IMPORTS}")
        if hasattr(pe, "DIRECTORY_ENTRY_TLS"):
            fail("a TLS directory: the loader would run its callbacks")


def newest_pdbutil():
    """The newest llvm-pdbutil installed, by its versioned names, else the plain one."""
    for name in [f"llvm-pdbutil-{v}" for v in range(40, 13, -1)] + ["llvm-pdbutil"]:
        if shutil.which(name):
            return name
    return "llvm-pdbutil"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--timestamp", type=int)
    parser.add_argument("--symbols")
    parser.add_argument("--arch", choices=sorted(MACHINES))
    parser.add_argument("--file", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--pdbutil", default=newest_pdbutil())
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("root", nargs="?")
    args = parser.parse_args()
    if bool(args.root) == bool(args.file):
        parser.error("give ROOT or --file NAME=PATH")

    known = {name: (arch, kind) for arch, name, kind in FILES}
    chosen = []
    for given in args.file:
        name, _, path = given.partition("=")
        if name not in known:
            parser.error(f"{name} is none of {sorted(known)}")
        chosen.append((name, path))
    if args.root:
        chosen = [(name, os.path.join(args.root, name)) for arch, name, _ in FILES
                  if args.arch in (None, arch)]

    failures = 0
    pdbs = {}
    for name, path in chosen:
        arch, kind = known[name]
        pe = pefile.PE(path)
        if args.report:
            print(describe(path, pe))
            continue

        def fail(message, path=path):
            nonlocal failures
            failures += 1
            print(f"FAIL: {path}: {message}")

        check(path, name, arch, kind, pe, args, fail, pdbs)
    if failures:
        sys.exit(1)
    if not args.report:
        print(f"{args.root or 'the files given'}: every PE file's hardening, call targets, "
              f"exports, imports, symbols, timestamps and checksums hold")


if __name__ == "__main__":
    main()
