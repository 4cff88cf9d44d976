#!/usr/bin/env python3
"""Recompresses the PNG frames of an .ico with zopflipng (Debian's zopfli package), keeping each
frame's colour type and every pixel: the decoded rows of each new frame are compared with the old
one's, and a frame is only replaced when it is the same picture in fewer bytes. Run by hand after
draw_icon.py:

    tools/icon/recompress_icon.py src/resources/kavoru.ico
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def png_header_and_rows(png):
    """(IHDR fields, unfiltered pixel rows) of an 8-bit RGBA or RGB PNG."""
    at, data = 8, b""
    while at < len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            data += body
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", header[:10])
    if depth != 8 or colour not in (2, 6):
        raise SystemExit(f"recompress_icon: frame of colour type {colour}, depth {depth} is not handled")
    step = 4 if colour == 6 else 3
    stride, raw = width * step, zlib.decompress(data)
    rows, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - step] if x >= step else 0
            up, up_left = previous[x], previous[x - step] if x >= step else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - up_left
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - up_left), 2, up_left))
                row[x] = (row[x] + near[2]) & 255
        rows += row
        previous = row
    return header, bytes(rows)


def recompressed(png, folder):
    source, target = os.path.join(folder, "in.png"), os.path.join(folder, "out.png")
    with open(source, "wb") as f:
        f.write(png)
    subprocess.run(["zopflipng", "-y", "-m", "--iterations=50", "--filters=01234mepb", source, target],
                   check=True, stdout=subprocess.DEVNULL)
    with open(target, "rb") as f:
        smaller = f.read()
    if len(smaller) < len(png) and png_header_and_rows(smaller) == png_header_and_rows(png):
        return smaller
    return png


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        icon = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", icon, 0)
    entries = [list(struct.unpack_from("<BBBBHHII", icon, 6 + 16 * i)) for i in range(count)]
    with tempfile.TemporaryDirectory() as folder:
        frames = [recompressed(icon[e[7]:e[7] + e[6]], folder) for e in entries]
    out, offset = bytearray(struct.pack("<HHH", reserved, kind, count)), 6 + 16 * count
    for entry, frame in zip(entries, frames):
        entry[6], entry[7] = len(frame), offset
        out += struct.pack("<BBBBHHII", *entry)
        offset += len(frame)
    for frame in frames:
        out += frame
    with open(path, "wb") as f:
        f.write(out)
    print(f"{path}: {len(icon)} -> {len(out)} bytes, same pixels in every frame")


if __name__ == "__main__":
    main()
