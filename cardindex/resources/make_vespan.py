#!/usr/bin/env python3
"""Writes VESPAN.bmp, the picture behind the About window's title.

222 x 206, 24 bits per pixel, bottom-up: an evening landscape of our own, a sky
going from deep blue to orange, a sun low over two rows of hills, a lake with the
sun's reflection, and a little card-index box on the shore.

Usage: make_vespan.py [OUT.bmp]
"""

import math
import os
import struct
import sys

WIDTH, HEIGHT = 222, 206
SAMPLES = 3  # samples per pixel side, for smooth edges

HORIZON = 150  # the lake's far shore, from the top
SUN = (150.0, 112.0, 22.0)  # centre x, y and radius


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sky(y):
    # Deep blue at the top, violet, then orange at the horizon.
    if y < 70:
        return mix((24, 36, 102), (112, 64, 140), y / 70)
    return mix((112, 64, 140), (250, 150, 70), (y - 70) / (HORIZON - 70))


def far_hill(x):
    return 118 + 10 * math.sin(x / 23.0) + 6 * math.sin(x / 9.0 + 1.0)


def near_hill(x):
    return 136 + 12 * math.sin(x / 31.0 + 2.0) + 4 * math.sin(x / 7.0)


def in_box(x, y):
    """The card-index box on the shore, with a white card standing in it."""
    if 30 <= x <= 78 and 166 <= y <= 192:
        return (150, 82, 38) if y > 170 else (120, 62, 28)  # box and its rim
    if 38 <= x <= 70 and 148 <= y < 166:
        if 41 <= x <= 67 and int(y) in (153, 157, 161):
            return (70, 90, 170)  # ruled lines of the card
        return (248, 246, 236)
    return None


def colour_at(x, y):
    box = in_box(x, y)
    if box:
        return box
    sx, sy, r = SUN
    if y < HORIZON:
        d = math.hypot(x - sx, y - sy)
        base = sky(y)
        if d < r:
            base = mix((255, 236, 120), (255, 200, 80), d / r)
        elif d < r * 2.2:
            base = mix((255, 210, 110), base, (d - r) / (r * 1.2))
        if y > near_hill(x):
            return mix((34, 96, 52), (18, 64, 36), (y - near_hill(x)) / 20)
        if y > far_hill(x):
            return mix((70, 120, 90), (52, 100, 74), (y - far_hill(x)) / 20)
        return base
    # The lake: the sky mirrored and darkened, with a shimmering trail of the sun.
    depth = (y - HORIZON) / (HEIGHT - HORIZON)
    water = mix(mix((250, 150, 70), (40, 50, 120), depth), (20, 30, 80), depth * 0.6)
    trail = max(0.0, 1 - abs(x - sx) / (r * (1.2 + depth)))
    ripple = 0.5 + 0.5 * math.sin(y * 1.7 + x * 0.15)
    return mix(water, (255, 220, 120), trail * ripple * (1 - depth * 0.7))


def render():
    rows = []
    for py in range(HEIGHT):
        row = []
        for px in range(WIDTH):
            acc = [0.0, 0.0, 0.0]
            for j in range(SAMPLES):
                for i in range(SAMPLES):
                    c = colour_at(px + (i + 0.5) / SAMPLES, py + (j + 0.5) / SAMPLES)
                    for k in range(3):
                        acc[k] += c[k]
            n = SAMPLES * SAMPLES
            row.append(tuple(int(round(a / n)) for a in acc))
        rows.append(row)
    return rows


def bmp_bytes(rows):
    stride = (WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    offset = 14 + 40
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels),
                       2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + bytes(pixels)


def main(argv):
    out = argv[0] if argv else os.path.join(os.path.dirname(os.path.abspath(__file__)), "VESPAN.bmp")
    with open(out, "wb") as f:
        f.write(bmp_bytes(render()))


if __name__ == "__main__":
    main(sys.argv[1:])
