#!/usr/bin/env python3
"""Draws the program's icon: a green rounded square with a white open book and, above it, an
eight-pointed star (two squares turned against each other). The shapes are kept bold so that
the icon still reads at 56 px in the page's header.

Standard library only: python3 make-icon.py [OUT.png]  (default: icon.png beside this script)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4  # per axis, for smooth edges
GREEN = (0x0F, 0x7A, 0x55)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y, radius=26.0):
    cx = min(max(x, radius), SIZE - radius)
    cy = min(max(y, radius), SIZE - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_page(x, y):
    """One of the two pages: t runs from the spine (0) to the outer edge (1); the top and bottom
    edges rise towards the outside like a book lying open."""
    gap, width = 3.0, 40.0
    d = abs(x - SIZE / 2) - gap
    if d < 0 or d > width:
        return False
    t = d / width
    lift = 14.0 * t - 5.0 * t * t
    return 62.0 - lift <= y <= 98.0 - lift


def in_star(x, y, cx=64.0, cy=33.0, r=21.0):
    """An eight-pointed star with a round hole in its middle."""
    dx, dy = x - cx, y - cy
    if dx * dx + dy * dy <= 5.5 * 5.5:
        return False
    half = r / math.sqrt(2)
    if abs(dx) <= half and abs(dy) <= half:
        return True
    u, v = (dx + dy) / math.sqrt(2), (dx - dy) / math.sqrt(2)
    return abs(u) <= half and abs(v) <= half


def pixel(px, py):
    """Coverage of the square and of the white mark within one pixel, from SAMPLES^2 points."""
    square = mark = 0
    for i in range(SAMPLES):
        for j in range(SAMPLES):
            x = px + (i + 0.5) / SAMPLES
            y = py + (j + 0.5) / SAMPLES
            if in_rounded_square(x, y):
                square += 1
                if in_page(x, y) or in_star(x, y):
                    mark += 1
    n = SAMPLES * SAMPLES
    alpha = square / n
    if square == 0:
        return (0, 0, 0, 0)
    w = mark / square
    rgb = tuple(round(g * (1 - w) + h * w) for g, h in zip(GREEN, WHITE))
    return rgb + (round(alpha * 255),)


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "icon.png")
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(rows))


if __name__ == "__main__":
    main()
