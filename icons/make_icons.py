#!/usr/bin/env python3
"""Draws the icons of icon.svg (standard library only) and writes the five icon files beside it:
32x32.png, 128x128.png, 128x128@2x.png, icon.icns and icon.ico (16, 24, 32, 48, 64 and 256 pixels)."""
import os
import struct
import zlib

SIZE = 256.0  # the drawing's own units, as in icon.svg
RADIUS = 56.0
VIOLET = (0xA8, 0x55, 0xF7)
WHITE = (0xFF, 0xFF, 0xFF)
BOLT = [(141, 34), (62, 142), (122, 142), (110, 222), (194, 110), (134, 110)]
SAMPLES = 4  # per axis, for smooth edges


def inside_square(x, y):
    cx = min(max(x, RADIUS), SIZE - RADIUS)
    cy = min(max(y, RADIUS), SIZE - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def inside_bolt(x, y):
    inside = False
    j = len(BOLT) - 1
    for i, (xi, yi) in enumerate(BOLT):
        xj, yj = BOLT[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def render(pixels):
    """RGBA rows, top to bottom, straight (not premultiplied) alpha."""
    scale = SIZE / pixels
    rows = []
    for py in range(pixels):
        row = bytearray()
        for px in range(pixels):
            square = bolt = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    if inside_square(x, y):
                        square += 1
                        bolt += inside_bolt(x, y)
            total = SAMPLES * SAMPLES
            if square == 0:
                row += bytes(4)
                continue
            mix = bolt / square
            colour = [round(v * (1 - mix) + w * mix) for v, w in zip(VIOLET, WHITE)]
            row += bytes(colour + [round(255 * square / total)])
        rows.append(bytes(row))
    return rows


def png(rows):
    width = len(rows[0]) // 4
    raw = b"".join(b"\0" + row for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bmp_entry(rows):
    """A 32-bit icon image: BITMAPINFOHEADER of double height, BGRA rows bottom-up, then the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(row[i + k] for i in range(0, len(row), 4) for k in (2, 1, 0, 3)) for row in reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return directory + entries + data


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(blob) + 8) + blob for kind, blob in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    drawn = {size: render(size) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    files = {
        "32x32.png": png(drawn[32]),
        "128x128.png": png(drawn[128]),
        "128x128@2x.png": png(drawn[256]),
        "icon.icns": icns([(b"ic07", png(drawn[128])), (b"ic08", png(drawn[256])), (b"ic09", png(drawn[512]))]),
        "icon.ico": ico([(s, bmp_entry(drawn[s])) for s in (16, 24, 32, 48, 64)] + [(256, png(drawn[256]))]),
    }
    for name, blob in files.items():
        with open(os.path.join(here, name), "wb") as out:
            out.write(blob)


if __name__ == "__main__":
    main()
