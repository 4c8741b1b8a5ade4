#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes two copies of a filecrc.dll into OUT_DIR for guard_seeded_host:
# - filecrc-cookie-cleared.dll: the load configuration's SecurityCookie field zero, so that no
#   loader seeds the guard, as those of Windows Vista and 7 do not;
# - filecrc-guard-set.dll: the guard's initial value GUARD (hex) in place of the default, with
#   the field in place, so that a loader that seeds only the default leaves it.
# Usage: guard_variants.py DLL OUT_DIR GUARD
import os
import sys

import pefile


def main():
    dll, out_dir, guard = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
    pe = pefile.PE(dll)
    config = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    width = 8 if pe.OPTIONAL_HEADER.Magic == 0x20B else 4
    field = config.get_field_absolute_offset("SecurityCookie")
    cookie = pe.get_offset_from_rva(config.SecurityCookie - pe.OPTIONAL_HEADER.ImageBase)
    data = pe.__data__[:]
    pe.close()
    for name, offset, value in (("filecrc-cookie-cleared.dll", field, 0),
                                ("filecrc-guard-set.dll", cookie, guard)):
        copy = bytearray(data)
        copy[offset:offset + width] = value.to_bytes(width, "little")
        with open(os.path.join(out_dir, name), "wb") as out:
            out.write(copy)


if __name__ == "__main__":
    main()
