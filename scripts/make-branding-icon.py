#!/usr/bin/env python3
"""Draws the program's branding pictures. Run from the source root.

branding/app-icon-256.png: the window icon, a rounded tile with a dusk sky, a
low sun and a line of rooftops.
branding/logo-text.png: the word "Corvanta" in round strokes, white on clear,
for the launcher's title row.
branding/logo-full.png: the icon with the word beside it, for the About dialog
and the starting screen."""
import math
import struct
import zlib

N = 256


def inside_round_square(x, y, r=48, m=8):
    lo, hi = m + r, N - 1 - m - r
    cx, cy = min(max(x, lo), hi), min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def roof(x):
    # Rooftops: flat blocks of a few heights, with one antenna.
    blocks = [(0, 70, 176), (70, 120, 150), (120, 168, 190), (168, 214, 140), (214, 256, 170)]
    for a, b, top in blocks:
        if a <= x < b:
            return top
    return 256


pixels = bytearray()
for y in range(N):
    pixels.append(0)
    for x in range(N):
        if not inside_round_square(x, y):
            pixels += bytes((0, 0, 0, 0))
            continue
        t = y / (N - 1)
        r = int(30 + 210 * t)
        g = int(40 + 110 * t)
        b = int(110 - 40 * t)
        d = math.hypot(x - 176, y - 118)
        if d < 34:
            r, g, b = 255, 236, 190
        elif d < 44:
            k = (44 - d) / 10
            r, g, b = (int(r + (255 - r) * k * 0.6), int(g + (220 - g) * k * 0.6), int(b + (170 - b) * k * 0.6))
        if y >= roof(x) or (98 <= x < 101 and 110 <= y):
            r, g, b = 24, 22, 40
        pixels += bytes((min(r, 255), min(g, 255), min(b, 255), 255))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, rows):
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


write_png("branding/app-icon-256.png", N, N, pixels)


# The word: each letter is strokes (polylines) in units of the x-height, y up from the baseline,
# with its advance width.
def arc(cx, cy, r, a0, a1, steps=28):
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


GLYPHS = {
    "C": ([arc(0.72, 0.7, 0.7, 42, 318, 40)], 1.3),
    "o": ([arc(0.45, 0.5, 0.45, 0, 360)], 0.95),
    "r": ([[(0.05, 0.0), (0.05, 1.0)], arc(0.55, 0.45, 0.5, 180, 95)], 0.62),
    "v": ([[(0.0, 1.0), (0.4, 0.0), (0.8, 1.0)]], 0.85),
    "a": ([arc(0.42, 0.5, 0.42, 0, 360), [(0.84, 1.0), (0.84, 0.0)]], 0.95),
    "n": ([[(0.05, 0.0), (0.05, 1.0)], arc(0.42, 0.58, 0.37, 180, 0), [(0.79, 0.58), (0.79, 0.0)]], 0.9),
    "t": ([[(0.22, 1.35), (0.22, 0.0)], [(0.0, 1.0), (0.5, 1.0)]], 0.6),
}


def draw_word(word, unit, stroke, width, height, left, baseline, cover):
    """Adds the word's strokes to cover (a width x height list of 0..1), x-height unit pixels."""
    x0 = left
    half = stroke / 2
    for ch in word:
        strokes, advance = GLYPHS[ch]
        for line in strokes:
            pts = [(x0 + x * unit, baseline - y * unit) for x, y in line]
            for (ax, ay), (bx, by) in zip(pts, pts[1:]):
                lo_x, hi_x = int(min(ax, bx) - half - 2), int(max(ax, bx) + half + 2)
                lo_y, hi_y = int(min(ay, by) - half - 2), int(max(ay, by) + half + 2)
                dx, dy = bx - ax, by - ay
                ll = dx * dx + dy * dy or 1e-9
                for py in range(max(lo_y, 0), min(hi_y, height - 1) + 1):
                    for px in range(max(lo_x, 0), min(hi_x, width - 1) + 1):
                        t = max(0.0, min(1.0, ((px + 0.5 - ax) * dx + (py + 0.5 - ay) * dy) / ll))
                        d = math.hypot(px + 0.5 - ax - t * dx, py + 0.5 - ay - t * dy)
                        c = max(0.0, min(1.0, half + 0.5 - d))
                        if c > cover[py * width + px]:
                            cover[py * width + px] = c
        x0 += (advance + 0.22) * unit
    return x0


def word_width(word, unit):
    return sum((GLYPHS[ch][1] + 0.22) * unit for ch in word) - 0.22 * unit


# Text logo: 112 pixels high, the capital's top and the baseline inside a small margin.
TEXT_H, UNIT, STROKE = 112, 56, 11
TEXT_W = int(word_width("Corvanta", UNIT) + 2 * 12 + STROKE)
cover = [0.0] * (TEXT_W * TEXT_H)
draw_word("Corvanta", UNIT, STROKE, TEXT_W, TEXT_H, 12 + STROKE / 2, TEXT_H - 20, cover)
rows = bytearray()
for y in range(TEXT_H):
    rows.append(0)
    for x in range(TEXT_W):
        rows += bytes((255, 255, 255, int(round(255 * cover[y * TEXT_W + x]))))
write_png("branding/logo-text.png", TEXT_W, TEXT_H, rows)

# Full logo: the icon, then the word centred on it.
GAP = 40
FULL_W, FULL_H = N + GAP + TEXT_W, N
cover = [0.0] * (FULL_W * FULL_H)
draw_word("Corvanta", UNIT, STROKE, FULL_W, FULL_H, N + GAP + STROKE / 2, FULL_H / 2 + 0.7 * UNIT, cover)
rows = bytearray()
stride = 1 + 4 * N
for y in range(FULL_H):
    rows.append(0)
    rows += pixels[y * stride + 1:(y + 1) * stride]
    for x in range(N, FULL_W):
        rows += bytes((255, 255, 255, int(round(255 * cover[y * FULL_W + x]))))
write_png("branding/logo-full.png", FULL_W, FULL_H, rows)
