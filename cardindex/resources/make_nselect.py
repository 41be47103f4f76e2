#!/usr/bin/env python3
"""Writes NSELECT.bmp, the picture shown while no picture is chosen.

320 x 240, 1 bit per pixel, bottom-up, palette {black, white}, white ground,
two centred lines of black text in a bold pixel font of our own.

Usage: make_nselect.py [OUT.bmp] [--png PREVIEW.png]
"""

import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 240

# (text, baseline row from the top, first and last ink column)
LINES = [
    ("Nevybrali jste žádný obrázek.", 50, 63, 255),
    ("Klikněte zde pro vybrání.", 190, 82, 241),
]

LETTER_GAP = 1  # blank columns between letters; word gaps take up the rest

# Glyph rows run from baseline-10 (accents) to baseline+3 (descenders):
# row 1 is the cap height, row 4 the x-height, row 10 the baseline.
TOP = 10
ROWS = 14

_ACUTE = ["....##.", "...##..", "..##..."]
_CARON = [".##.##.", "..###..", "......."]


def _glyph(rows, first=0, accent=None):
    """Pads rows (starting at glyph row `first`) to the full 14-row cell."""
    width = len(rows[0])
    cell = ["." * width] * ROWS
    cell[first:first + len(rows)] = rows
    if accent:
        cell[0:len(accent)] = accent
    assert all(len(r) == width for r in cell), rows
    return cell


_E = [".#####.",
      "##...##",
      "##...##",
      "#######",
      "##.....",
      "##...##",
      ".#####."]
_A = [".#####.",
      ".....##",
      ".######",
      "##...##",
      "##...##",
      "##..###",
      ".###.##"]
_Z = ["#######",
      "....###",
      "...###.",
      "..###..",
      ".###...",
      "###....",
      "#######"]
_N = ["######.",
      "##...##",
      "##...##",
      "##...##",
      "##...##",
      "##...##",
      "##...##"]
_V = ["##...##",
      "##...##",
      "##...##",
      ".##.##.",
      ".##.##.",
      "..###..",
      "..###.."]
_Y = _V + ["..##...",
           ".##....",
           "##....."]
_I = ["##", "##", "..", "##", "##", "##", "##", "##", "##", "##"]

GLYPHS = {
    "N": _glyph(["##....##",
                 "###...##",
                 "####..##",
                 "####..##",
                 "##.##.##",
                 "##.##.##",
                 "##..####",
                 "##..####",
                 "##...###",
                 "##....##"], 1),
    "K": _glyph(["##...##",
                 "##..##.",
                 "##..##.",
                 "##.##..",
                 "####...",
                 "####...",
                 "##.##..",
                 "##..##.",
                 "##..##.",
                 "##...##"], 1),
    "a": _glyph(_A, 4),
    "á": _glyph(_A, 4, _ACUTE),
    "b": _glyph(["##.....",
                 "##.....",
                 "##.....",
                 "######.",
                 "##...##",
                 "##...##",
                 "##...##",
                 "##...##",
                 "##...##",
                 "######."], 1),
    "d": _glyph([".....##",
                 ".....##",
                 ".....##",
                 ".######",
                 "##...##",
                 "##...##",
                 "##...##",
                 "##...##",
                 "##...##",
                 ".######"], 1),
    "e": _glyph(_E, 4),
    "ě": _glyph(_E, 4, _CARON),
    "i": _glyph(_I, 1),
    "í": _glyph(["..##", ".##.", "##.."] + ["...."] + ["##.."] * 7),
    "j": _glyph(["..##", "..##", "...."] + ["..##"] * 9 + ["###."], 1),
    "k": _glyph(["##.....",
                 "##.....",
                 "##.....",
                 "##...##",
                 "##..##.",
                 "##.##..",
                 "####...",
                 "##.##..",
                 "##..##.",
                 "##...##"], 1),
    "l": _glyph(["##"] * 10, 1),
    "n": _glyph(_N, 4),
    "o": _glyph([".#####.",
                 "##...##",
                 "##...##",
                 "##...##",
                 "##...##",
                 "##...##",
                 ".#####."], 4),
    "p": _glyph(["######.",
                 "##...##",
                 "##...##",
                 "##...##",
                 "##...##",
                 "##...##",
                 "######.",
                 "##.....",
                 "##.....",
                 "##....."], 4),
    "r": _glyph(["##.##",
                 "#####",
                 "###..",
                 "##...",
                 "##...",
                 "##...",
                 "##..."], 4),
    "s": _glyph([".######",
                 "##.....",
                 "##.....",
                 ".#####.",
                 ".....##",
                 ".....##",
                 "######."], 4),
    "t": _glyph([".##..",
                 ".##..",
                 "#####",
                 ".##..",
                 ".##..",
                 ".##..",
                 ".##..",
                 ".##..",
                 "..###"], 2),
    "v": _glyph(_V, 4),
    "y": _glyph(_Y, 4),
    "ý": _glyph(_Y, 4, _ACUTE),
    "z": _glyph(_Z, 4),
    "ž": _glyph(_Z, 4, _CARON),
    ".": _glyph(["##", "##"], 9),
}


def _width(ch):
    return len(GLYPHS[ch][0])


def _word_gaps(words, span):
    """Spreads what the letters leave of `span` over the gaps between words."""
    letters = sum(sum(_width(c) for c in w) + LETTER_GAP * (len(w) - 1) for w in words)
    spare, count = span - letters, len(words) - 1
    assert spare >= count * (LETTER_GAP + 1), "line too long"
    base, extra = divmod(spare, count)
    return [base + (1 if i < extra else 0) for i in range(count)]


def render():
    """Returns the picture as rows of booleans (True = ink), top row first."""
    ink = [[False] * WIDTH for _ in range(HEIGHT)]
    for text, baseline, left, right in LINES:
        words = text.split(" ")
        gaps = _word_gaps(words, right - left + 1) + [0]
        x = left
        for word, gap in zip(words, gaps):
            for i, ch in enumerate(word):
                cell = GLYPHS[ch]
                for r, row in enumerate(cell):
                    for c, px in enumerate(row):
                        if px == "#":
                            ink[baseline - TOP + r][x + c] = True
                x += len(cell[0]) + (LETTER_GAP if i < len(word) - 1 else 0)
            x += gap
    return ink


def check(ink):
    """Each line's ink must fill exactly its box: rows baseline-10..+3, given columns."""
    boxes = [(b - TOP, b + ROWS - TOP - 1, l, r) for _, b, l, r in LINES]
    for top, bottom, left, right in boxes:
        cells = [(y, x) for y in range(top, bottom + 1) for x in range(WIDTH) if ink[y][x]]
        ys, xs = [y for y, _ in cells], [x for _, x in cells]
        assert (min(ys), max(ys), min(xs), max(xs)) == (top, bottom, left, right), \
            (min(ys), max(ys), min(xs), max(xs))
    stray = [(y, x) for y in range(HEIGHT) for x in range(WIDTH) if ink[y][x]
             and not any(t <= y <= b and l <= x <= r for t, b, l, r in boxes)]
    assert not stray, stray[:5]


def bmp_bytes(ink):
    stride = (WIDTH + 31) // 32 * 4
    pixels = bytearray()
    for row in reversed(ink):  # bottom-up
        bits = bytearray(stride)
        for x, black in enumerate(row):
            if not black:  # palette index 1 is white
                bits[x >> 3] |= 0x80 >> (x & 7)
        pixels += bits
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])  # B, G, R, reserved
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 1, 0, len(pixels),
                       2835, 2835, 2, 2)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + palette + bytes(pixels)


def png_bytes(ink):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + bytes(0 if px else 255 for px in row) for row in ink)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "NSELECT.bmp")
    preview = None
    args = list(argv)
    if "--png" in args:
        i = args.index("--png")
        preview = args[i + 1]
        del args[i:i + 2]
    if args:
        out = args[0]
    ink = render()
    check(ink)
    with open(out, "wb") as f:
        f.write(bmp_bytes(ink))
    if preview:
        with open(preview, "wb") as f:
            f.write(png_bytes(ink))


if __name__ == "__main__":
    main(sys.argv[1:])
