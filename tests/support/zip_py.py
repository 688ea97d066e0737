#!/usr/bin/env python3
"""Writes a Zip archive with Python's zipfile, for the engine's tests.

usage: zip_py.py PLAN COMMENT OUT
PLAN holds one block per entry: a line "namelen method Y M D h m s datalen",
then the name bytes and the data bytes.  Names are used exactly as given.
"""
import sys
import zipfile


def main():
    plan = open(sys.argv[1], "rb").read()
    comment = open(sys.argv[2], "rb").read()
    pos = 0
    with zipfile.ZipFile(sys.argv[3], "w") as archive:
        while pos < len(plan):
            end = plan.index(b"\n", pos)
            fields = [int(x) for x in plan[pos:end].split()]
            namelen, method, datalen = fields[0], fields[1], fields[8]
            pos = end + 1
            name = plan[pos:pos + namelen].decode("latin-1")
            pos += namelen
            data = plan[pos:pos + datalen]
            pos += datalen
            info = zipfile.ZipInfo(name, date_time=tuple(fields[2:8]))
            info.compress_type = zipfile.ZIP_DEFLATED if method == 8 else zipfile.ZIP_STORED
            archive.writestr(info, data)
        archive.comment = comment


if __name__ == "__main__":
    main()
