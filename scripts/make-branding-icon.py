#!/usr/bin/env python3
"""Draws the program's window icon (branding/app-icon-256.png): a rounded tile
with a dusk sky, a low sun and a line of rooftops. Run from the source root."""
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


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(pixels), 9)) + chunk(b"IEND", b"")
with open("branding/app-icon-256.png", "wb") as f:
    f.write(png)
