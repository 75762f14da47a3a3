#!/usr/bin/env python3
"""Draws the packaged images: the cashew logo, the image placeholder, the runner's icon, the menu
icon in the desktop's usual sizes and the sign-in screen's orchard.

Run from the repository root with Debian's python3-pil: python3 scripts/make_images.py [NAME ...]
(NAME: cashew, placeholder, icon, hicolor, signin; all when none is given).
"""
import math
import os
import random
import struct
import sys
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


HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def orchard(width, height, seed=7):
    """Rows of cashew trees running to the hills under an evening sky, darkened toward the left,
    where the title stands, so that light text reads on it."""
    rng = random.Random(seed)
    image = Image.new("RGB", (width, height))
    draw = ImageDraw.Draw(image)
    horizon = int(height * 0.46)
    sky_top, sky_low = (22, 34, 58), (214, 148, 78)
    for y in range(horizon):
        draw.line([(0, y), (width, y)], fill=lerp(sky_top, sky_low, (y / horizon) ** 1.6))
    # A low sun behind the hills.
    glow = Image.new("L", (width, height))
    ImageDraw.Draw(glow).ellipse([width * 0.66, horizon - 150, width * 0.66 + 190, horizon + 40], fill=210)
    image.paste((255, 214, 140), (0, 0), glow.filter(ImageFilter.GaussianBlur(18)))
    # The orchard floor, lighter in the distance, under the hills' feet.
    for y in range(horizon, height):
        t = max(0.0, (y - horizon - 30) / (height - horizon - 30))
        draw.line([(0, y), (width, y)], fill=lerp((86, 96, 52), (48, 62, 30), t))
    # Two ranges of hills, the far one hazier.
    for depth, colour, amplitude in ((0, (86, 92, 88), 38), (1, (52, 70, 50), 26)):
        base = horizon + depth * 18
        points = [(0, height)]
        for x in range(0, width + 20, 20):
            y = base - amplitude * (0.6 * math.sin(x / 230.0 + depth * 2) + 0.4 * math.sin(x / 97.0 + depth))
            points.append((x, y))
        points.append((width, base + 40))
        points[0] = (0, base + 40)
        draw.polygon(points, fill=colour)
    # Rows of trees converging on a point on the horizon; far trees first.
    vanish_x, vanish_y = width * 0.62, horizon + 26
    rows = 15
    for step in range(40, 0, -1):
        depth = step / 40.0
        y = vanish_y + (height * 1.15 - vanish_y) * (1 - depth) ** 1.9
        scale = max(0.04, (y - vanish_y) / (height - vanish_y))
        for row in range(-rows, rows + 1):
            x = vanish_x + row * 170 * scale * 2.2 + rng.uniform(-4, 4) * scale
            r = 60 * scale * rng.uniform(0.85, 1.15)
            if r < 1.5 or x < -r or x > width + r:
                continue
            trunk = (70, 50, 34)
            draw.rectangle([x - r * 0.1, y - r * 0.2, x + r * 0.1, y + r * 0.55], fill=trunk)
            shade = lerp((40, 78, 36), (92, 132, 58), rng.uniform(0.2, 0.9))
            draw.ellipse([x - r, y - r * 1.55, x + r, y + r * 0.05], fill=shade)
            draw.ellipse([x - r * 0.7, y - r * 1.5, x + r * 0.35, y - r * 0.6], fill=lerp(shade, (150, 170, 80), 0.35))
            # A few ripe apples.
            for _ in range(int(3 * scale) + (1 if scale > 0.3 else 0)):
                ax = x + rng.uniform(-0.7, 0.7) * r
                ay = y - rng.uniform(0.2, 1.2) * r
                ar = max(1.0, 0.09 * r)
                draw.ellipse([ax - ar, ay - ar, ax + ar, ay + ar], fill=APPLE[:3])
    # Darken toward the left for the title, and a little at the bottom.
    veil = Image.new("L", (width, height))
    veil_draw = ImageDraw.Draw(veil)
    for x in range(width):
        veil_draw.line([(x, 0), (x, height)], fill=int(150 * max(0.0, 1 - x / (width * 0.55)) ** 1.3))
    image = Image.composite(Image.new("RGB", (width, height), (10, 12, 10)), image, veil)
    return image.filter(ImageFilter.GaussianBlur(0.6))


if __name__ == "__main__":
    wanted = set(sys.argv[1:]) or {"cashew", "placeholder", "icon", "hicolor", "signin"}
    if "cashew" in wanted:
        cashew(512).save("assets/cashew.png")
    if "placeholder" in wanted:
        placeholder(256).convert("RGB").save("assets/placeholder.png")
    if "icon" in wanted:
        write_ico("src/runner/win32/app_icon.ico", [cashew(n) for n in (16, 32, 48)])
    if "hicolor" in wanted:
        # The Linux menu icon, one file per size of the hicolor theme (cmake/Install.cmake).
        os.makedirs("packaging/linux/icons", exist_ok=True)
        for n in HICOLOR_SIZES:
            cashew(n).save(f"packaging/linux/icons/{n}.png", optimize=True)
    if "signin" in wanted:
        orchard(1600, 900).save("assets/signin.jpg", quality=84, optimize=True, progressive=True)
