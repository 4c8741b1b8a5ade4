#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes copies of a PE file NAME.EXT (filecrc.dll, filecrc.exe) into OUT_DIR for the stack
# guard's tests:
# - NAME-cookie-cleared.EXT: the load configuration's SecurityCookie field zero, so that no
#   loader seeds the guard, as those of Windows Vista and 7 do not;
# - with GUARD, NAME-guard-set.EXT: the guard's initial value GUARD (hex) in place of the
#   default, with the field in place, so that a loader that seeds only the default leaves it.
# Usage: guard_variants.py FILE OUT_DIR [GUARD]
import os
import sys

import pefile


def main():
    path, out_dir = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    config = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    width = 8 if pe.OPTIONAL_HEADER.Magic == 0x20B else 4
    field = config.get_field_absolute_offset("SecurityCookie")
    cookie = pe.get_offset_from_rva(config.SecurityCookie - pe.OPTIONAL_HEADER.ImageBase)
    data = pe.__data__[:]
    pe.close()
    stem, ext = os.path.splitext(os.path.basename(path))
    copies = [(f"{stem}-cookie-cleared{ext}", field, 0)]
    if len(sys.argv) > 3:
        copies.append((f"{stem}-guard-set{ext}", cookie, int(sys.argv[3], 16)))
    for name, offset, value in copies:
        copy = bytearray(data)
        copy[offset:offset + width] = value.to_bytes(width, "little")
        with open(os.path.join(out_dir, name), "wb") as out:
            out.write(copy)


if __name__ == "__main__":
    main()
