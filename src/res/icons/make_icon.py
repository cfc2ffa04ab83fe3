#!/usr/bin/env python3
"""Draws the application icon, a ruled sheet of paper with a magnifying glass over its upper
part. At 16 and 32 pixels it is drawn pixel by pixel, so that every line stays sharp, and written
as an 8-bit palette PNG (256 colours); the same drawing is written as a scalable SVG, which
rsvg-convert (Debian's librsvg2-bin) renders at 48, 64, 128 and 256 pixels, smoothed.

Run from this folder: python3 make_icon.py. The files it writes are committed beside it."""

import math
import struct
import subprocess
import zlib

PALETTE = [
    (0, 0, 0),          # 0 transparent
    (0, 0, 0),          # 1 black: text lines, outlines
    (250, 250, 244),    # 2 the sheet
    (200, 200, 190),    # 3 the sheet's edge and fold
    (150, 205, 240),    # 4 the lens
    (110, 170, 215),    # 5 the lens, shaded
    (128, 128, 128),    # 6 the rim
    (70, 70, 70),       # 7 the rim, dark
    (60, 40, 30),       # 8 the handle
    (235, 245, 255),    # 9 a glint on the lens
]


def draw(size):
    s = size / 32.0
    pixels = [[0] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, int(y0)), min(size, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(size, int(math.ceil(x1)))):
                pixels[y][x] = colour

    # The sheet, with a darker edge, and black text lines.
    fill(5 * s, 2 * s, 26 * s, 30 * s, 3)
    fill(6 * s, 3 * s, 25 * s, 29 * s, 2)
    step = 3 if size >= 32 else 2
    y = int(7 * s)
    while y < int(27 * s):
        fill(8 * s, y, 23 * s, y + 1, 1)
        y += step
    # The magnifying glass: a lens in a grey rim over the upper part, the handle to the lower right.
    cx, cy, r = 14 * s, 12 * s, 7 * s
    for yy in range(size):
        for xx in range(size):
            d = math.hypot(xx + 0.5 - cx, yy + 0.5 - cy)
            if d <= r - 1.5 * s:
                pixels[yy][xx] = 5 if (xx - cx) + (yy - cy) > r * 0.4 else 4
            elif d <= r:
                pixels[yy][xx] = 7 if (xx - cx) + (yy - cy) > 0 else 6
    fill(cx - r * 0.45, cy - r * 0.5, cx - r * 0.45 + max(1, 2 * s), cy - r * 0.5 + max(1, 2 * s), 9)
    for t in range(int(10 * s)):
        hx, hy = cx + r * 0.72 + t, cy + r * 0.72 + t
        fill(hx - 1.2 * s, hy - 1.2 * s, hx + 1.6 * s, hy + 1.6 * s, 8)
    return pixels


def write_png(path, pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    palette = PALETTE + [(0, 0, 0)] * (256 - len(PALETTE))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    png += chunk(b"tRNS", b"\x00" + b"\xff" * 255)
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def hex_colour(index):
    return "#%02x%02x%02x" % PALETTE[index]


def svg():
    """The drawing above on a 32-unit grid, with the same colours and proportions."""
    cx, cy, r = 14, 12, 7
    lens = r - 1.5
    root2 = math.sqrt(2)

    def arc_ends(radius, offset):
        # The ends of the chord across a circle at `offset` from the centre, towards the lower
        # right: the shaded side of the lens and the dark side of the rim lie beyond it.
        half = math.sqrt(radius * radius - offset * offset) / root2
        mx, my = cx + offset / root2, cy + offset / root2
        return (mx + half, my - half), (mx - half, my + half)

    def segment(radius, offset, colour):
        (x0, y0), (x1, y1) = arc_ends(radius, offset)
        return (f'<path d="M{x0:.3f} {y0:.3f}A{radius} {radius} 0 0 1 {x1:.3f} {y1:.3f}Z" '
                f'fill="{hex_colour(colour)}"/>')

    lines = "".join(f"M8 {y}h15v1H8z" for y in range(7, 27, 3))
    # The handle runs through the middles of the squares the pixel drawing steps along.
    hx, hy = cx + r * 0.72 + 0.2, cy + r * 0.72 + 0.2
    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">',
        f'<rect x="5" y="2" width="21" height="28" fill="{hex_colour(3)}"/>',
        f'<rect x="6" y="3" width="19" height="26" fill="{hex_colour(2)}"/>',
        f'<path d="{lines}" fill="{hex_colour(1)}"/>',
        f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{hex_colour(6)}"/>',
        segment(r, 0, 7),
        f'<circle cx="{cx}" cy="{cy}" r="{lens}" fill="{hex_colour(4)}"/>',
        segment(lens, r * 0.4 / root2, 5),
        f'<rect x="{cx - r * 0.45:.2f}" y="{cy - r * 0.5:.2f}" width="2" height="2" '
        f'fill="{hex_colour(9)}"/>',
        f'<path d="M{hx:.2f} {hy:.2f}L{hx + 9:.2f} {hy + 9:.2f}" stroke="{hex_colour(8)}" '
        'stroke-width="3.4" stroke-linecap="round"/>',
        "</svg>",
        "",
    ])


for size in (16, 32):
    write_png(f"vantrel-{size}.png", draw(size))
with open("vantrel.svg", "w") as out:
    out.write(svg())
for size in (48, 64, 128, 256):
    subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size),
                    "--output", f"vantrel-{size}.png", "vantrel.svg"], check=True)
