#!/usr/bin/env python3
"""Writes the small PNG fixtures of the following tests (solid colours, no other source)."""
import struct
import zlib


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


for name, size, colour in [("avatar.png", (32, 32), (76, 159, 237)), ("wide.png", (64, 32), (240, 99, 110))]:
    with open(name, "wb") as out:
        out.write(png(size[0], size[1], colour))
