#!/usr/bin/env python3
"""Draws the packaged images: the cashew logo, the image placeholder and the runner's icon.

Run from the repository root with Debian's python3-pil: python3 scripts/make_images.py
"""
import math
import struct
from PIL import Image, ImageDraw, ImageFilter

AMBER = (255, 193, 7, 255)
LEAF = (76, 155, 80, 255)
APPLE = (232, 84, 44, 255)
APPLE_LIGHT = (250, 140, 60, 255)
NUT = (196, 170, 120, 255)
NUT_DARK = (150, 120, 80, 255)


def kidney(cx, cy, rx, ry, bend, steps=120):
    """A bean outline: an ellipse whose upper side is pushed in by `bend`."""
    pts = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        x = math.cos(t)
        y = math.sin(t)
        dent = bend * max(0.0, -y) * math.exp(-(x * x) * 3.0)
        pts.append((cx + rx * x, cy + ry * (y + dent)))
    return pts


def cashew(size):
    """A cashew apple with its kidney-shaped nut below and a leaf, on a dark disc with an amber ring."""
    scale = 4
    s = size * scale
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((0, 0, s - 1, s - 1), fill=(27, 27, 27, 255))
    ring = max(2, s // 36)
    d.ellipse((ring, ring, s - 1 - ring, s - 1 - ring), outline=AMBER, width=ring)
    line = max(1, s // 110)
    # leaf, to the right of the stem
    leaf = [(s * 0.52, s * 0.20), (s * 0.60, s * 0.13), (s * 0.72, s * 0.12), (s * 0.70, s * 0.19), (s * 0.60, s * 0.23)]
    d.polygon(leaf, fill=LEAF)
    d.line([(s * 0.53, s * 0.20), (s * 0.70, s * 0.14)], fill=(40, 100, 45, 255), width=line)
    # stem
    d.line([(s * 0.50, s * 0.17), (s * 0.50, s * 0.26)], fill=(110, 80, 45, 255), width=max(2, s // 55))
    # apple: a small top lobe flowing into a full round bottom
    d.ellipse((s * 0.39, s * 0.235, s * 0.61, s * 0.42), fill=APPLE)
    d.polygon([(s * 0.39, s * 0.33), (s * 0.61, s * 0.33), (s * 0.67, s * 0.47), (s * 0.33, s * 0.47)], fill=APPLE)
    d.ellipse((s * 0.325, s * 0.33, s * 0.675, s * 0.64), fill=APPLE)
    d.ellipse((s * 0.39, s * 0.36, s * 0.46, s * 0.50), fill=APPLE_LIGHT)
    # nut: a kidney hanging from the bottom of the apple
    nut = kidney(s * 0.50, s * 0.675, s * 0.14, s * 0.075, 0.9)
    d.polygon(nut, fill=NUT)
    d.line(nut + [nut[0]], fill=NUT_DARK, width=line * 2)
    img = img.filter(ImageFilter.SMOOTH)
    return img.resize((size, size), Image.LANCZOS)


def placeholder(size):
    img = Image.new("RGBA", (size, size), (48, 48, 48, 255))
    d = ImageDraw.Draw(img)
    m = size // 4
    d.rectangle((m, m, size - m, size - m), outline=(120, 120, 120, 255), width=max(2, size // 64))
    d.polygon([(m + 8, size - m - 8), (size // 2, size // 2), (size - m - 8, size - m - 8)], fill=(100, 100, 100, 255))
    d.ellipse((size * 0.58, size * 0.32, size * 0.68, size * 0.42), fill=AMBER)
    return img


def write_ico(path, images):
    """An icon file with uncompressed 32-bit images (BGRA rows bottom-up, then the AND mask)."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for img in images:
        w, h = img.size
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytearray()
        for y in range(h - 1, -1, -1):
            for x in range(w):
                r, g, b, a = img.getpixel((x, y))
                pixels += bytes((b, g, r, a))
        mask_row = ((w + 31) // 32) * 4
        mask = bytes(mask_row * h)
        blob = header + bytes(pixels) + mask
        entries.append(struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)))
        for e in entries:
            f.write(e)
        for b in blobs:
            f.write(b)


if __name__ == "__main__":
    cashew(512).save("assets/cashew.png")
    placeholder(256).convert("RGB").save("assets/placeholder.png")
    write_ico("src/runner/win32/app_icon.ico", [cashew(n) for n in (16, 32, 48)])
