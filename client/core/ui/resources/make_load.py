"""Draws load.png, the busy animation of the client's windows: 32 frames of 54 x 53 pixels side by side,
twelve dots on a ring whose bright dot goes round once. Run with /usr/bin/python3; needs nothing else."""

import math
import struct
import zlib

W, H, FRAMES, DOTS = 54, 53, 32, 12


def frame_pixel(frame, x, y):
    cx, cy, ring, radius = W / 2, H / 2, 17.0, 4.2
    head = frame * DOTS / FRAMES
    for i in range(DOTS):
        angle = 2 * math.pi * i / DOTS
        dx, dy = x + 0.5 - (cx + ring * math.sin(angle)), y + 0.5 - (cy - ring * math.cos(angle))
        d = math.hypot(dx, dy)
        if d < radius + 0.5:
            behind = (head - i) % DOTS
            shade = 1.0 - behind / DOTS
            coverage = min(1.0, radius + 0.5 - d)
            return (int(40 + 60 * (1 - shade)), int(90 + 60 * (1 - shade)), 200, int(255 * coverage * (0.25 + 0.75 * shade)))
    return (0, 0, 0, 0)


def main():
    rows = []
    for y in range(H):
        row = bytearray([0])
        for frame in range(FRAMES):
            for x in range(W):
                row.extend(frame_pixel(frame, x, y))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W * FRAMES, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open("load.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
