#!/usr/bin/python3
"""Draws the window's pictures and the sample lamp files.

Run by hand after changing a picture; its output is kept in the tree:
  window/pictures/lampunlit.bmp    the lamps' initial picture (stored with the layout)
  window/pictures/mainicon16.png   MAINICON, 16 x 16
  window/pictures/mainicon32.png   MAINICON, 32 x 32
  assets/lightbulbon.bmp           sample lit lamp file
  assets/lightbulboff.bmp          sample dark lamp file

Lamps are 23 x 30, 24 bits per pixel, on black. The icon is an indexed PNG
(at most 256 colours) whose corners are transparent.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")

LAMP_W, LAMP_H = 23, 30
BLACK = (0, 0, 0)


def write_bmp24(path, pixels, width, height):
    """pixels[y][x] = (r, g, b), top row first; BMP stores bottom-up BGR rows."""
    stride = (width * 3 + 3) & ~3
    image = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[y][x]
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        image += row
    header_size = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(image), 0, 0, header_size)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image),
                              3780, 3780, 0, 0)
    with open(path, "wb") as out:
        out.write(file_header + info_header + image)


def blend(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def draw_lamp(glass_edge, glass_middle, glass_highlight):
    """A bulb: glass globe, screw base, contact, on black."""
    px = [[BLACK] * LAMP_W for _ in range(LAMP_H)]
    cx, cy, radius = 11.0, 9.5, 9.0
    for y in range(LAMP_H):
        for x in range(LAMP_W):
            # Globe, shaded from a highlight up and left towards the edge.
            d = math.hypot(x - cx, y - cy)
            if d <= radius and y <= 18:
                h = math.hypot(x - (cx - 3), y - (cy - 3)) / (radius + 3)
                colour = blend(glass_highlight, glass_middle, min(1.0, h * 1.6))
                if d > radius - 1.5:
                    colour = blend(colour, glass_edge, 0.7)
                px[y][x] = colour
            # Neck joining the globe to the base.
            elif 17 <= y <= 19 and 7 <= x <= 15:
                px[y][x] = glass_edge
    # Screw base: orange-brown with darker thread lines.
    base, thread = (196, 112, 40), (128, 68, 22)
    for y in range(20, 27):
        for x in range(7, 16):
            px[y][x] = thread if y % 2 == 1 else base
    # Its rounded bottom and the yellow contact below.
    for x in range(8, 15):
        px[27][x] = (150, 84, 28)
    for y in (28, 29):
        for x in range(10, 13):
            px[y][x] = (255, 214, 0)
    return px


def star_polygon(size):
    c = size / 2.0
    outer = size * 0.40
    inner = size * 0.11
    points = []
    for i in range(8):
        angle = math.pi / 2 - i * math.pi / 4
        r = outer if i % 2 == 0 else inner
        points.append((c + r * math.cos(angle), c - r * math.sin(angle)))
    return points


def inside_polygon(x, y, polygon):
    inside = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        xi, yi = polygon[i]
        xj, yj = polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def inside_rounded_square(x, y, size, corner):
    lo, hi = corner, size - corner
    nx = min(max(x, lo), hi)
    ny = min(max(y, lo), hi)
    return math.hypot(x - nx, y - ny) <= corner


def draw_icon(size):
    """RGBA rows: dark blue rounded square, white four-pointed star, clear corners."""
    blue, white = (18, 40, 112), (255, 255, 255)
    star = star_polygon(size)
    corner = size * 0.19
    samples = 4
    levels = 8  # coverage steps, so that the palette stays small
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            square = starred = 0
            for sy in range(samples):
                for sx in range(samples):
                    fx = x + (sx + 0.5) / samples
                    fy = y + (sy + 0.5) / samples
                    if inside_rounded_square(fx, fy, size, corner):
                        square += 1
                        if inside_polygon(fx, fy, star):
                            starred += 1
            n = samples * samples
            alpha = round(square / n * levels) / levels
            white_share = round(starred / max(square, 1) * levels) / levels
            r, g, b = blend(blue, white, white_share)
            row.append((r, g, b, int(round(alpha * 255))) if alpha > 0 else (0, 0, 0, 0))
        rows.append(row)
    return rows


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_indexed_png(path, rows):
    palette = []
    index = {}
    for row in rows:
        for colour in row:
            if colour not in index:
                index[colour] = len(palette)
                palette.append(colour)
    assert len(palette) <= 256, len(palette)
    size_y, size_x = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        raw += bytes(index[c] for c in row)
    plte = b"".join(bytes(c[:3]) for c in palette)
    trns = bytes(c[3] for c in palette)
    ihdr = struct.pack(">IIBBBBB", size_x, size_y, 8, 3, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", ihdr))
        out.write(png_chunk(b"PLTE", plte))
        out.write(png_chunk(b"tRNS", trns))
        out.write(png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(png_chunk(b"IEND", b""))


def main():
    unlit = draw_lamp((150, 170, 205), (205, 222, 245), (245, 250, 255))
    lit = draw_lamp((230, 190, 0), (255, 235, 40), (255, 255, 200))
    dark = draw_lamp((90, 90, 90), (128, 128, 128), (175, 175, 175))
    write_bmp24(os.path.join(HERE, "lampunlit.bmp"), unlit, LAMP_W, LAMP_H)
    write_bmp24(os.path.join(ASSETS, "lightbulbon.bmp"), lit, LAMP_W, LAMP_H)
    write_bmp24(os.path.join(ASSETS, "lightbulboff.bmp"), dark, LAMP_W, LAMP_H)
    for size in (16, 32):
        write_indexed_png(os.path.join(HERE, "mainicon%d.png" % size), draw_icon(size))


if __name__ == "__main__":
    main()
