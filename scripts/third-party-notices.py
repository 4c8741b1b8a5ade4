#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes the Windows release's THIRD-PARTY-NOTICES.txt to stdout: for every PE file of the
# release, which third-party code its link put in it, read from the link map lld wrote beside
# it (<file>.map, the MSVC-style map, whose "Lib:Object" column names each object's library),
# then each such component's licence notice from res/notices/, or the statement why none is
# needed. Fails on an object that belongs to no component below, so that linking in a library
# the notices do not cover stops the release.
# Usage: third-party-notices.py WIN32_BUILD WIN64_BUILD
import os
import re
import sys

NOTICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "notices")
# Every PE file of the release: its path in the release, the build it comes from and its path
# in that build.
FILES = [
    ("x86/filecrc.dll", 0, "filecrc.dll"), ("x86/filecrc.exe", 0, "filecrc.exe"),
    ("x64/filecrc.dll", 1, "filecrc.dll"), ("x64/filecrc.exe", 1, "filecrc.exe"),
    ("nsis/Plugins/x86-unicode/nsFileCRC.dll", 0, "nsis/Plugins/x86-unicode/nsFileCRC.dll"),
    ("nsis/Plugins/x86-ansi/nsFileCRC.dll", 0, "nsis/Plugins/x86-ansi/nsFileCRC.dll"),
    ("nsis/Plugins/amd64-unicode/nsFileCRC.dll", 1, "nsis/Plugins/amd64-unicode/nsFileCRC.dll"),
]
# The components, in the order the notices list them: a title, the notice's file (None: the
# project's own code, under LICENSE), and what an object of it looks like in a map, as
# "library:object" or a bare object's name. An import library's members (the import descriptor
# "libNAMEh.o", its terminator "libNAMEt.o" and one "libNAMEsNNNNN.o" per function) are told
# apart from the code that shares an archive with them (libmsvcrt.a holds both).
COMPONENTS = [
    ("filecrc", None, re.compile(r"(libfilecrc_image_guards:.*|[^:]*\.(cpp|c)\.obj|[^:]*\.rc\.res)")),
    ("import tables of Windows DLLs (mingw-w64)", "mingw-w64.txt",
     re.compile(r"(lib\w+?):\1(_\w+?)?(h|t|s\d{5})\.o")),
    ("mingw-w64 runtime", "mingw-w64.txt",
     re.compile(r"(crt2\.o|dllcrt2\.o|(libmingw32|libmingwex|libmsvcrt):.*)")),
    ("GCC runtime", "gcc-runtime.txt",
     re.compile(r"(crtbegin\.o|crtend\.o|(libgcc|libgcc_eh|libssp|libssp_nonshared):.*)")),
    ("nsis-pluginapi", "nsis-pluginapi.txt", re.compile(r"libpluginapi-[\w-]+:.*")),
]
# Each notice's heading, in the order they follow the listing.
NOTICE_HEADINGS = {"mingw-w64.txt": "mingw-w64", "gcc-runtime.txt": "GCC runtime",
                   "nsis-pluginapi.txt": "nsis-pluginapi"}
# An MSVC-style map's symbol line: section:offset, symbol, address, then the object.
SYMBOL_LINE = re.compile(r"^ [0-9a-f]{4}:[0-9a-f]{8}\s+\S+\s+[0-9a-f]{8,16}\s+(?:f\s+)?(?:i\s+)?(\S+)$")


def objects(map_path):
    """Every object (library:member, or a bare object's name) the map's symbol lines name."""
    found = set()
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = SYMBOL_LINE.match(line.rstrip("\n"))
            if match and match.group(1) not in ("<linker-defined>", "<absolute>", "<common>"):
                found.add(match.group(1))
    return found


def component_of(obj):
    for index, (_, _, pattern) in enumerate(COMPONENTS):
        if pattern.fullmatch(obj):
            return index
    return None


def libraries(objs):
    """The libraries and bare objects of OBJS, as the notices name them."""
    return sorted({o.split(":", 1)[0] + ".a" if ":" in o else o for o in objs})


def main():
    builds = sys.argv[1:3]
    contents, unknown = [], []
    for release_path, build, build_path in FILES:
        map_path = os.path.join(builds[build], build_path + ".map")
        by_component = {}
        for obj in objects(map_path):
            index = component_of(obj)
            if index is None:
                unknown.append(f"{map_path}: {obj}")
            else:
                by_component.setdefault(index, set()).add(obj)
        if not by_component:
            unknown.append(f"{map_path}: no object found")
        contents.append((release_path, by_component))
    if unknown:
        sys.stderr.write("objects of no known component (add it, with its notice):\n  " +
                         "\n  ".join(sorted(unknown)) + "\n")
        sys.exit(1)

    out = ["Third-party code in the filecrc release",
           "=======================================", "",
           "Each program file of this release holds filecrc's own code (MIT licence, LICENSE) and",
           "the third-party code its link put in it, listed here by the libraries and objects it",
           "came from; the notices of that code follow.", ""]
    used = set()
    for release_path, by_component in contents:
        out.append(release_path)
        for index in sorted(by_component):
            title, notice, _ = COMPONENTS[index]
            if notice is None:
                continue
            used.add(notice)
            out.append(f"  {title}: {', '.join(libraries(by_component[index]))}")
        out.append("")
    for notice, heading in NOTICE_HEADINGS.items():
        if notice in used:
            out += [heading, "-" * len(heading), ""]
            with open(os.path.join(NOTICES, notice), encoding="utf-8") as f:
                out.append(f.read().rstrip("\n"))
            out.append("")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
