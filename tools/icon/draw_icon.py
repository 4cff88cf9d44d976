#!/usr/bin/env python3
"""Draws the installer icon (a gateway: three nodes joined to a hub on a rounded tile) and writes
it as a Windows .ico with 16 to 256 pixel images, each stored as PNG (Windows reads PNG frames
of every size since Vista; they take a fraction of the room of raw bitmaps). Run by hand when the drawing changes; the
result is checked in as src/resources/kavoru.ico so the build needs no Python."""
import math
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
SAMPLES = 4  # supersampling per axis


def coverage_rounded_rect(x, y, radius):
    # unit square [0,1]^2 with rounded corners
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and 0 <= x <= 1 and 0 <= y <= 1


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


HUB = (0.5, 0.56)
NODES = [(0.26, 0.30), (0.74, 0.30), (0.5, 0.84)]


def shade(x, y, size):
    """Colour (r, g, b, a) at a point of the unit square."""
    if not coverage_rounded_rect(x, y, 0.2):
        return (0, 0, 0, 0)
    # tile: deep blue to teal from top to bottom
    t = y
    r, g, b = (int(18 + 10 * t), int(88 + 70 * t), int(196 - 40 * t))
    line = 0.045 if size >= 32 else 0.07
    dot = 0.085 if size >= 32 else 0.11
    white = False
    for node in NODES:
        if segment_distance(x, y, HUB[0], HUB[1], node[0], node[1]) <= line / 2:
            white = True
        if math.hypot(x - node[0], y - node[1]) <= dot:
            white = True
    if math.hypot(x - HUB[0], y - HUB[1]) <= dot * 1.5:
        white = True
        if size >= 32 and math.hypot(x - HUB[0], y - HUB[1]) <= dot * 0.7:
            white = False
            r, g, b = (255, 176, 32)  # the gateway's amber status light
    if white:
        r, g, b = (255, 255, 255)
    return (r, g, b, 255)


def render(size):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = shade(x, y, size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] // n
            if acc[3]:
                row.append((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], alpha))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main(out):
    images = []
    for size in SIZES:
        pixels = render(size)
        images.append((size, png(pixels)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory + entries + b"".join(data for _, data in images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "kavoru.ico")
