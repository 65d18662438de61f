#!/usr/bin/env python3
"""Draws the programs' icon: the page's logo, a disc with a cyan-violet radial gradient
crossed by a tilted ring open at the bottom, as one .ico of six 32-bit images.

Python 3 standard library only, and deterministic: the same script writes the same bytes.
Usage: make_icon.py OUTPUT.ico [PREVIEW_DIR]   (PREVIEW_DIR gets one PNG per size)
"""
import math
import os
import struct
import sys
import zlib

SIZES = (256, 128, 48, 32, 24, 16)
# Sizes stored as PNG inside the .ico; the small ones stay plain bitmaps, which every
# reader of icons understands.
PNG_SIZES = (256, 128)

CYAN = (0x2F, 0xD9, 0xF4)
VIOLET = (0xA2, 0x6B, 0xFF)
DEEP = (0x1A, 0x0D, 0x40)
INK = (0xF4, 0xF0, 0xFF)
BG = (0x09, 0x05, 0x16)

# The page's logo in its own units: a 22-unit disc, a 34 x 9 ring of 1.5-unit stroke
# turned by -24 degrees, the gradient centred at 34 % / 30 % of the disc's box.
DISC_R = 11.0
GRAD_X, GRAD_Y = 0.34 * 22 - 11, 0.30 * 22 - 11
GRAD_R = math.hypot(11 - GRAD_X, 11 - GRAD_Y)  # farthest corner
RING_CY = 0.5
RING_A, RING_B = 17.0, 4.5
TILT = math.radians(-24)
HALF_VIEW = 17.3  # half of the icon's side: the ring's ends just fit


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def disc_colour(x, y):
    t = math.hypot(x - GRAD_X, y - GRAD_Y) / GRAD_R
    if t <= 0.52:
        return mix(CYAN, VIOLET, t / 0.52)
    return mix(VIOLET, DEEP, (t - 0.52) / 0.48)


def over(dst, colour, alpha):
    """Composites a straight-alpha colour over a premultiplied pixel."""
    r, g, b, a = dst
    k = 1 - alpha
    return (colour[0] * alpha + r * k, colour[1] * alpha + g * k,
            colour[2] * alpha + b * k, alpha + a * k)


class Style:
    """What changes with the size: small images need a bolder ring and no glow."""

    def __init__(self, size):
        self.unit = size / (2 * HALF_VIEW)  # pixels per logo unit
        px = 1 / self.unit                  # one pixel in logo units
        self.stroke = max(1.5, 1.25 * px)
        self.outline = (0.9 if size >= 24 else 0.6) * px
        self.glow = size >= 48
        self.samples = 4 if size >= 128 else 8 if size >= 32 else 12


def ring_distance(x, y):
    """Signed distance-like measure to the ring's centre line, and the ring frame point."""
    dx, dy = x, y - RING_CY
    c, s = math.cos(-TILT), math.sin(-TILT)
    u, v = dx * c - dy * s, dx * s + dy * c
    # Distance to the ellipse, first order: |f| / |grad f|.
    f = (u / RING_A) ** 2 + (v / RING_B) ** 2 - 1
    gx, gy = 2 * u / RING_A ** 2, 2 * v / RING_B ** 2
    return abs(f) / max(math.hypot(gx, gy), 1e-9), u, v


def ring_open(u, v):
    # The bottom border is transparent: CSS gives it the part of the ellipse below the
    # two 45-degree joins that start at the bottom corners of the ring's box.
    return v > 0 and v > abs(u) - (RING_A - RING_B)


def sample(x, y, st):
    px = (0.0, 0.0, 0.0, 0.0)
    r = math.hypot(x, y)
    if st.glow and r > DISC_R:
        # The page's violet glow, tighter, so that it fades out well inside the image.
        d = (r - DISC_R) / 2.0
        if d < 3:
            px = over(px, VIOLET, 0.5 * 0.5 * math.erfc(d / math.sqrt(2)) * (1 - d / 3))
    if r <= DISC_R:
        px = over(px, disc_colour(x, y), 1.0)
    dist, u, v = ring_distance(x, y)
    if not ring_open(u, v):
        half = st.stroke / 2
        if st.outline and dist <= half + st.outline:
            px = over(px, BG, 0.55)
        if dist <= half:
            px = over(px, INK, 0.92)
    return px


def render(size):
    st = Style(size)
    n = st.samples
    out = bytearray()
    for j in range(size):
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(n):
                y = ((j + (sj + 0.5) / n) / size * 2 - 1) * HALF_VIEW
                for si in range(n):
                    x = ((i + (si + 0.5) / n) / size * 2 - 1) * HALF_VIEW
                    p = sample(x, y, st)
                    for k in range(4):
                        acc[k] += p[k]
            a = acc[3] / (n * n)
            if a <= 0:
                out += b"\0\0\0\0"
                continue
            rgb = [min(255, round(acc[k] / acc[3])) for k in range(3)]
            out += bytes(rgb + [min(255, round(a * 255))])
    return bytes(out)  # RGBA, top row first, straight alpha


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def dib(size, rgba):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = (size + 31) // 32 * 4
    for y in reversed(range(size)):  # bottom-up
        row = rgba[y * size * 4:(y + 1) * size * 4]
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                               len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    images = []
    for size in SIZES:
        rgba = render(size)
        images.append((size, png(size, rgba) if size in PNG_SIZES else dib(size, rgba)))
        if len(sys.argv) == 3:
            os.makedirs(sys.argv[2], exist_ok=True)
            with open(os.path.join(sys.argv[2], f"icon-{size}.png"), "wb") as f:
                f.write(png(size, rgba))
    with open(sys.argv[1], "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
