"""Draws boxes, names and confidences on a copy of the image."""

from typing import Iterable

import cv2
import numpy as np

from .detection import Detection

# BGR colours per condition name.
COLOURS = {
    "abiotic": (0, 200, 255),
    "disease": (60, 40, 230),
    "insect": (255, 140, 0),
}
OTHER_COLOUR = (255, 255, 255)


def _ascii(text: str) -> str:
    # OpenCV's Hershey fonts draw ASCII only.
    return "".join(c if 32 <= ord(c) < 127 else "?" for c in text)


def annotate(image: np.ndarray, detections: Iterable[Detection], banner: str) -> np.ndarray:
    out = image.copy()
    height, width = out.shape[:2]
    side = max(height, width)
    thickness = max(2, round(side / 400))
    scale = max(0.45, side / 1400)
    font = cv2.FONT_HERSHEY_SIMPLEX
    for d in detections:
        colour = COLOURS.get(d.name, OTHER_COLOUR)
        cv2.rectangle(out, (d.x, d.y), (d.x + d.width - 1, d.y + d.height - 1), colour, thickness)
        label = _ascii(f"{d.name} {d.confidence:.2f}")
        (tw, th), base = cv2.getTextSize(label, font, scale, 1)
        top = d.y - th - base - 4 if d.y - th - base - 4 >= 0 else d.y + d.height
        top = min(top, height - th - base - 4)
        cv2.rectangle(out, (d.x, top), (d.x + tw + 6, top + th + base + 4), colour, cv2.FILLED)
        cv2.putText(out, label, (d.x + 3, top + th + 2), font, scale, (0, 0, 0), 1, cv2.LINE_AA)
    text = _ascii(banner)
    (tw, th), base = cv2.getTextSize(text, font, scale, 1)
    cv2.rectangle(out, (0, 0), (tw + 10, th + base + 8), (0, 0, 0), cv2.FILLED)
    cv2.putText(out, text, (5, th + 4), font, scale, (255, 255, 255), 1, cv2.LINE_AA)
    return out
