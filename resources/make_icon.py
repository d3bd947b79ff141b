#!/usr/bin/env python3
"""Draws icon.ico: a white "K" on a teal rounded square.

Standard library only. Sizes up to 48 pixels are stored as 32-bit bitmaps,
256 pixels as PNG, as Windows expects. Run it from anywhere; it writes
icon.ico beside itself.
"""
import math
import os
import struct
import zlib

TEAL = (0x0D, 0x94, 0x88)
WHITE = (0xFF, 0xFF, 0xFF)
SIZES = (16, 24, 32, 48, 256)


def in_rounded_square(x, y, margin=0.03, radius=0.2):
    lo, hi = margin, 1.0 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def near_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half_width


def in_k(x, y):
    top, bottom = 0.22, 0.78
    if not (top <= y <= bottom):
        return False
    if 0.28 <= x <= 0.42:  # the stem
        return True
    if x < 0.40:
        return False
    return (near_segment(x, y, 0.40, 0.56, 0.72, top, 0.075)
            or near_segment(x, y, 0.50, 0.46, 0.74, bottom, 0.075))


def render(size):
    """Rows of (r, g, b, a), top row first."""
    samples = 4 if size >= 64 else 8
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            square = letter = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    if in_rounded_square(x, y):
                        square += 1
                        if in_k(x, y):
                            letter += 1
            n = samples * samples
            alpha = square / n
            mix = letter / square if square else 0.0
            rgb = tuple(round(t + (w - t) * mix) for t, w in zip(TEAL, WHITE))
            row.append(rgb + (round(alpha * 255),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bitmap(rows):
    size = len(rows)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def main():
    images = [(size, png(render(size)) if size >= 256 else bitmap(render(size)))
              for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icon.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
