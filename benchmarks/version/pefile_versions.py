#!/usr/bin/python3
"""Prints the product version of every file of a folder, read with pefile.

Only the resource directory is parsed (fast_load). The value is taken from
the string table of the first entry of the translation table, as the Olmira
version reader does; pefile itself keeps only the last entry of that table,
so the first is read from the file's bytes. A file without a version gives an
empty version.

Output: one line "<name>\t<version>" per file, in the folder's sorted order,
then "#seconds\t<time spent reading, without start-up>".
"""

import os
import sys
import time

import pefile

RESOURCE = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]


def first_translation(pe, var):
    # Var: Length, ValueLength, Type (6 bytes), "Translation\0" in UTF-16
    # (24 bytes), padding to 4 bytes, then the table.
    offset = var.get_file_offset() + 6 + 24
    offset = (offset + 3) & ~3
    raw = pe.__data__[offset:offset + 4]
    if len(raw) < 4:
        return None
    language = raw[0] | (raw[1] << 8)
    codepage = raw[2] | (raw[3] << 8)
    return "%04x%04x" % (language, codepage)


def product_version(pe):
    infos = getattr(pe, "FileInfo", None)
    if not infos:
        return ""
    tables = []
    translation = None
    for info in infos[0]:
        if info.Key == b"StringFileInfo":
            tables.extend(info.StringTable)
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                if translation is None and b"Translation" in getattr(var, "entry", {}):
                    translation = first_translation(pe, var)
    if translation is None:
        return ""
    for table in tables:
        if table.LangID.decode("ascii", "replace").lower() == translation:
            value = table.entries.get(b"ProductVersion", b"")
            return value.decode("utf-8", "replace")
    return ""


def main():
    folder = sys.argv[1]
    names = sorted(os.listdir(folder))
    start = time.perf_counter()
    lines = []
    for name in names:
        version = ""
        try:
            pe = pefile.PE(os.path.join(folder, name), fast_load=True)
            pe.parse_data_directories(directories=[RESOURCE])
            version = product_version(pe)
            pe.close()
        except pefile.PEFormatError:
            pass
        lines.append("%s\t%s" % (name, version))
    elapsed = time.perf_counter() - start
    sys.stdout.write("\n".join(lines) + "\n")
    sys.stdout.write("#seconds\t%.6f\n" % elapsed)


if __name__ == "__main__":
    main()
