#!/usr/bin/env python3
"""pe_resources_read.py FILE -- what an independent PE reader (pefile)
finds of a file's resources, for the builder's tests:
    RES TYPE NAME LANGUAGE HEXDATA    one per resource (a named type or name
                                      is written as "s:NAME")
    FIXED a.b.c.d p.q.r.s             the binary file and product versions
    STRING KEY=VALUE                  each version string (UTF-8)
    WARN TEXT                         each warning pefile has for the file
Exit code 1 when pefile cannot parse the file."""
import sys

import pefile


def ident(entry):
    return "s:" + str(entry.name) if entry.name is not None else str(entry.id)


def main():
    pe = pefile.PE(sys.argv[1])
    out = []
    if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for n in t.directory.entries:
                for lang in n.directory.entries:
                    d = lang.data.struct
                    data = pe.get_data(d.OffsetToData, d.Size)
                    out.append("RES %s %s %d %s" % (ident(t), ident(n), lang.id, data.hex()))
    for fixed in getattr(pe, "VS_FIXEDFILEINFO", []):
        def parts(ms, ls):
            return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        out.append("FIXED %s %s" % (parts(fixed.FileVersionMS, fixed.FileVersionLS),
                                    parts(fixed.ProductVersionMS, fixed.ProductVersionLS)))
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    out.append("STRING %s=%s" % (key.decode("utf-8"), value.decode("utf-8")))
    for warning in pe.get_warnings():
        out.append("WARN " + warning.replace("\n", " "))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
