#!/usr/bin/env python3
"""Draws the 32x32 tray icon (a Q7 mark) and writes it as a C++ byte array.

Run by hand when the icon changes: python3 tools/make_tray_icon.py > src/hotkey_tray/tray_icon_png.cpp
"""
import struct
import zlib

SIZE = 32
FILL = (79, 70, 229)  # indigo
RADIUS = 7.0
GLYPHS = {
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
}


def coverage(x, y):
    """Share of the pixel inside the rounded square, by 4x4 supersampling."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            cx = min(max(px, RADIUS), SIZE - RADIUS)
            cy = min(max(py, RADIUS), SIZE - RADIUS)
            if (px - cx) ** 2 + (py - cy) ** 2 <= RADIUS ** 2:
                inside += 1
    return inside / 16


def glyph_pixels():
    on = set()
    left, top, scale = 5, 9, 2
    for index, name in enumerate("Q7"):
        for row, line in enumerate(GLYPHS[name]):
            for col, mark in enumerate(line):
                if mark == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            on.add((left + index * 12 + col * scale + dx, top + row * scale + dy))
    return on


def png():
    text = glyph_pixels()
    rows = b""
    for y in range(SIZE):
        rows += b"\x00"
        for x in range(SIZE):
            alpha = round(255 * coverage(x, y))
            color = (255, 255, 255) if (x, y) in text else FILL
            rows += bytes(color) + bytes([alpha])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    data = png()
    print("// The tray icon: 32x32 RGBA PNG drawn by tools/make_tray_icon.py.")
    print('#include "hotkey_tray/tray_icon_png.h"')
    print()
    print("namespace q7 {")
    print()
    print("const std::uint8_t kTrayIconPng[] = {")
    for i in range(0, len(data), 12):
        print("    " + " ".join("0x%02x," % b for b in data[i:i + 12]))
    print("};")
    print("const std::size_t kTrayIconPngSize = sizeof(kTrayIconPng);")
    print()
    print("}  // namespace q7")


if __name__ == "__main__":
    main()
