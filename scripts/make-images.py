#!/usr/bin/env python3
"""Draws the control's toolbox picture (16 x 15) and icon (32 x 32, 16 x 16)
as 16-colour palette PNGs: the control's own face, a white field with an
ellipse, and a receiver's dish in the icon. Run it to remake
control/module/images/."""
import os
import struct
import sys
import zlib

# The 16 colours of the standard Windows palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, WHITE, RED = 0, 4, 8, 15, 9


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def face(width, height, dot):
    """A white field with an ellipse inscribed in it and a red fix at its centre."""
    cx, cy = (width - 1) / 2, (height - 1) / 2
    rx, ry = cx, cy
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            edge = abs(d - 1) < (2.2 / min(width, height))
            if abs(x - cx) <= dot and abs(y - cy) <= dot:
                row.append(RED)
            elif edge:
                row.append(NAVY)
            elif x in (0, width - 1) or y in (0, height - 1):
                row.append(GREY)
            else:
                row.append(WHITE)
        rows.append(row)
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "control", "module", "images")
    os.makedirs(out, exist_ok=True)
    for name, (w, h, dot) in {"toolbox.png": (16, 15, 0.5), "icon-32.png": (32, 32, 1.5),
                              "icon-16.png": (16, 16, 0.5)}.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(w, h, face(w, h, dot)))


if __name__ == "__main__":
    main()
