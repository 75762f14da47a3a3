#!/usr/bin/env python3
"""Makes the sample drone images: small synthetic orchard scenes as JPEG with GPS and date EXIF.

Run from anywhere: python3 ai-service/samples/make_samples.py [output folder]
The scenes are seeded, so a run writes the same images again.
"""

import os
import sys
from fractions import Fraction

import cv2
import numpy as np
from PIL import Image
from PIL.TiffImagePlugin import IFDRational

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import orchard_scene as scene  # noqa: E402

WIDTH, HEIGHT = 640, 480
# An orchard block near 5.65 N, 0.16 W; each image a few tens of metres from the last.
ORIGIN = (5.6557, -0.1582)
TREES = [(160, 130), (470, 120), (150, 360), (480, 350), (320, 245)]

# name, (yellow patches), (lesions), (dark ground), position offset in metres (north, east), time
SAMPLES = [
    ("orchard_01_healthy.jpg", [], [], [], (0, 0), "2026:03:14 09:12:05"),
    ("orchard_02_yellowing.jpg", [((470, 120), 38), ((150, 340), 26)], [], [], (25, 10), "2026:03:14 09:12:41"),
    ("orchard_03_lesions.jpg", [], [((160, 110), 12), ((200, 150), 9), ((480, 370), 13)], [], (50, 20),
     "2026:03:14 09:13:17"),
    ("orchard_04_mixed.jpg", [((320, 235), 30)], [((480, 330), 11), ((130, 380), 10)], [((560, 240), 30)],
     (75, 30), "2026:03:14 09:13:53"),
    ("orchard_05_bare_ground.jpg", [], [], [((320, 60), 34), ((60, 240), 28)], (100, 40), "2026:03:14 09:14:29"),
]


def dms(value: float):
    """Degrees, minutes and seconds as EXIF rationals (seconds to a thousandth)."""
    value = abs(value)
    degrees = int(value)
    minutes = int((value - degrees) * 60)
    seconds = Fraction(round((value - degrees - minutes / 60) * 3600 * 1000), 1000)
    return (IFDRational(degrees, 1), IFDRational(minutes, 1), IFDRational(seconds.numerator, seconds.denominator))


def exif_for(lat: float, lon: float, when: str) -> Image.Exif:
    exif = Image.Exif()
    exif[0x0132] = when  # DateTime
    exif[0x010F] = "Verdalis synthetic"  # Make
    exif[0x8825] = {  # GPSInfo IFD
        0x0000: b"\x02\x03\x00\x00",  # GPSVersionID
        0x0001: "N" if lat >= 0 else "S",  # GPSLatitudeRef
        0x0002: dms(lat),  # GPSLatitude
        0x0003: "E" if lon >= 0 else "W",  # GPSLongitudeRef
        0x0004: dms(lon),  # GPSLongitude
    }
    return exif


def render(yellows, lesions, grounds, seed: int) -> np.ndarray:
    rng = np.random.default_rng(seed)
    image = scene.soil(HEIGHT, WIDTH, rng)
    for center, radius in grounds:
        scene.dark_ground(image, center, radius, rng)
    for center in TREES:
        scene.crown(image, center, int(rng.integers(78, 92)), rng)
    for center, radius in yellows:
        scene.yellow_patch(image, center, radius, rng)
    for center, radius in lesions:
        scene.lesion(image, center, radius, rng)
    return scene.finish(image)


def main(folder: str) -> None:
    os.makedirs(folder, exist_ok=True)
    for seed, (name, yellows, lesions, grounds, (north, east), when) in enumerate(SAMPLES, start=1):
        bgr = render(yellows, lesions, grounds, seed)
        lat = ORIGIN[0] + north / 111_320
        lon = ORIGIN[1] + east / (111_320 * np.cos(np.radians(ORIGIN[0])))
        picture = Image.fromarray(cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB))
        path = os.path.join(folder, name)
        picture.save(path, "JPEG", quality=82, exif=exif_for(lat, lon, when))
        print(f"{path}: {lat:.6f}, {lon:.6f}, {os.path.getsize(path) // 1024} KiB")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
