"""Writes the fuzzer's seed corpus: JPEGs with the EXIF tags the metadata tests use, a PNG, a truncated
JPEG and a non-image. Needs exiv2's command-line tool and Python's PIL (Debian: exiv2, python3-pil)."""

import io
import os
import subprocess
import sys

from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def jpeg(name, commands):
    path = os.path.join(out, name)
    buf = io.BytesIO()
    Image.new("RGB", (8, 8), (120, 160, 60)).save(buf, "JPEG", quality=50)
    with open(path, "wb") as f:
        f.write(buf.getvalue())
    for command in commands:
        subprocess.run(["exiv2", "-M" + command, path], check=True)
    return path


gps = [
    "set Exif.GPSInfo.GPSLatitude 5/1 39/1 2066/100",
    "set Exif.GPSInfo.GPSLatitudeRef N",
    "set Exif.GPSInfo.GPSLongitude 0/1 9/1 29655/1000",
    "set Exif.GPSInfo.GPSLongitudeRef W",
]
whole = jpeg("gps_date.jpg", gps + ["set Exif.Image.DateTime 2023:05:01 10:20:30"])
jpeg("gps_only.jpg", gps)
jpeg("zero_minute.jpg", ["set Exif.GPSInfo.GPSLatitude 5/1 39/0 1/1", "set Exif.GPSInfo.GPSLatitudeRef s"]
     + gps[2:])
jpeg("nan_seconds.jpg", ["set Exif.GPSInfo.GPSLatitude 5/1 39/1 0/0"] + gps[1:])
with open(whole, "rb") as f:
    data = f.read()
with open(os.path.join(out, "truncated.jpg"), "wb") as f:
    f.write(data[: len(data) // 3])
buf = io.BytesIO()
Image.new("RGB", (2, 2), (1, 2, 3)).save(buf, "PNG")
with open(os.path.join(out, "plain.png"), "wb") as f:
    f.write(buf.getvalue())
with open(os.path.join(out, "text.txt"), "wb") as f:
    f.write(b"not an image\n")
