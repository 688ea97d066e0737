#!/usr/bin/env python3
"""make_icon.py -- turns a text pixel map into a Windows .ico file.

    make_icon.py MAP.txt OUT.ico

The map names its colours ("colour CHAR RRGGBB", "." is transparent) and
gives each image as rows of characters ("image SIZE" and SIZE rows).  Every
image is written as a bitmap of 4 bits a pixel with its transparency mask,
the form that every Windows since 95 shows.
"""
import struct
import sys


def fail(path, line, why):
    sys.exit(f"{path}:{line}: {why}")


def read_map(path):
    colours = {".": None}
    images = []
    current = None
    with open(path, encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if current is not None and len(current[1]) < current[0]:
                if len(line) != current[0]:
                    fail(path, number, f"a row of {current[0]} characters is expected")
                for c in line:
                    if c not in colours:
                        fail(path, number, f"colour {c!r} is not named")
                current[1].append(line)
                continue
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "colour" and len(words) >= 3 and len(words[1]) == 1 and len(words[2]) == 6:
                if words[1] in colours:
                    fail(path, number, f"colour {words[1]!r} is named twice")
                colours[words[1]] = int(words[2], 16)
            elif words[0] == "image" and len(words) == 2 and words[1].isdigit() and 0 < int(words[1]) < 256:
                current = (int(words[1]), [])
                images.append(current)
            else:
                fail(path, number, "expected 'colour CHAR RRGGBB' or 'image SIZE'")
    if current is not None and len(current[1]) < current[0]:
        fail(path, number, "the last image is cut short")
    if not images:
        fail(path, 1, "no image")
    if len(colours) > 16:
        fail(path, 1, "more than 15 colours")
    return colours, images


def bitmap(size, rows, index, colours):
    """BITMAPINFOHEADER (with the number of palette entries used), 4-bit
    colour rows and the 1-bit mask, both bottom row first with rows padded
    to four bytes."""
    colour_stride = (size * 4 + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(colour_stride)
        bits = bytearray(mask_stride)
        for x, c in enumerate(row):
            if c == ".":
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                line[x // 2] |= index[c] << (4 if x % 2 == 0 else 0)
        pixels += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(pixels) + len(mask), 0, 0, colours, 0)
    return header, pixels, mask


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py MAP.txt OUT.ico")
    colours, images = read_map(sys.argv[1])
    named = [c for c in colours if c != "."]
    index = {c: i + 1 for i, c in enumerate(named)}  # 0 is black: under the mask
    # Black (under the mask) and the named colours: a palette no longer
    # than needed keeps each image small.
    palette = bytearray(4 * (len(named) + 1))
    for c, i in index.items():
        rgb = colours[c]
        palette[i * 4:i * 4 + 3] = bytes((rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16))
    blobs = []
    for size, rows in images:
        header, pixels, mask = bitmap(size, rows, index, len(named) + 1)
        blobs.append((size, header + palette + pixels + mask))
    out = bytearray(struct.pack("<HHH", 0, 1, len(blobs)))
    offset = 6 + 16 * len(blobs)
    for size, blob in blobs:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    for _, blob in blobs:
        out += blob
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
