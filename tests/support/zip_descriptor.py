#!/usr/bin/env python3
"""Rewrites a Zip archive so that every entry has flag bit 3 (a data
descriptor follows its data) while its local header still holds the real
CRC-32 and sizes, and a 16-byte descriptor (signature, CRC, sizes) follows
the data.  Central directory offsets are moved to match.  Extra fields are
kept; ZIP64 is not handled.

usage: zip_descriptor.py IN OUT
"""
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    end = data.rindex(b"PK\x05\x06")
    (_, _, _, count, _, cd_size, cd_offset, comment_len) = struct.unpack("<IHHHHIIH", data[end:end + 22])
    entries = []
    pos = cd_offset
    for _ in range(count):
        fixed = list(struct.unpack("<IHHHHHHIIIHHHHHII", data[pos:pos + 46]))
        name_len, extra_len, comment = fixed[10], fixed[11], fixed[12]
        tail = data[pos + 46:pos + 46 + name_len + extra_len + comment]
        entries.append((fixed, tail))
        pos += 46 + name_len + extra_len + comment

    out = bytearray()
    central = bytearray()
    for fixed, tail in entries:
        local = fixed[16]
        header = list(struct.unpack("<IHHHHHIIIHH", data[local:local + 30]))
        name_len, extra_len = header[9], header[10]
        # The real values come from the central directory.
        header[2] |= 8
        header[6], header[7], header[8] = fixed[7], fixed[8], fixed[9]
        body_start = local + 30 + name_len + extra_len
        old_flags = data[local + 6] | data[local + 7] << 8
        payload = data[local + 30:body_start + fixed[8]]
        new_offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", *header) + payload
        out += struct.pack("<IIII", 0x08074B50, fixed[7], fixed[8], fixed[9])
        if old_flags & 8:
            pass  # an old descriptor is dropped: the new one replaces it
        fixed[3] |= 8
        fixed[16] = new_offset
        central += struct.pack("<IHHHHHHIIIHHHHHII", *fixed) + tail
    cd_start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), cd_start, comment_len)
    out += data[end + 22:end + 22 + comment_len]
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
