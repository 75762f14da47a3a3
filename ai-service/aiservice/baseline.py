"""Baseline detector on colour indices: no training, no model.

Canopy is found with the excess-green index on chromatic coordinates (ExG = 2g - r - b); within each
tree crown, foliage that has turned yellow is reported as "abiotic" and dark brown spots as "disease".
Colour cannot show insects, so this detector never reports "insect". Confidences are a colour-strength
score in [0.35, 0.95], not calibrated probabilities.
"""

from typing import List

import cv2
import numpy as np

from .detection import Detection

NAME = "baseline-colour-index"
NOTE = (
    "baseline colour-index detector: yellowing foliage is reported as abiotic and dark brown lesions as "
    "disease; it cannot see insects and never reports insect"
)


def _odd(n: float) -> int:
    n = max(3, int(round(n)))
    return n if n % 2 else n + 1


def _ellipse(size: int) -> np.ndarray:
    return cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (size, size))


class BaselineDetector:
    name = NAME
    note = NOTE
    banner = "baseline colour index (cannot detect insects)"
    # The classes of the application's three that this detector can report.
    classes = ["abiotic", "disease"]

    def __init__(self, analysis_side: int = 1024, min_region_fraction: float = 0.0004,
                 min_crown_fraction: float = 0.004, min_healthy_share: float = 0.15):
        self.analysis_side = analysis_side
        self.min_region_fraction = min_region_fraction
        self.min_crown_fraction = min_crown_fraction
        # A crown with almost no green leaf is more likely dry grass or bare ground than a tree.
        self.min_healthy_share = min_healthy_share

    def detect(self, image: np.ndarray) -> List[Detection]:
        height, width = image.shape[:2]
        scale = min(1.0, self.analysis_side / max(height, width))
        small = image if scale == 1.0 else cv2.resize(image, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA)
        small = cv2.GaussianBlur(small, (3, 3), 0)
        h, w = small.shape[:2]

        f = small.astype(np.float32)
        b, g, r = f[..., 0], f[..., 1], f[..., 2]
        total = b + g + r
        exg = (2 * g - r - b) / np.maximum(total, 1.0)
        hsv = cv2.cvtColor(small, cv2.COLOR_BGR2HSV)
        hue = hsv[..., 0].astype(np.float32)  # 0..180
        sat = hsv[..., 1].astype(np.float32) / 255
        val = hsv[..., 2].astype(np.float32) / 255

        foliage = (exg > 0.08) & (total > 60)
        healthy = foliage & (hue >= 35) & (hue <= 90)
        yellow = foliage & (hue >= 16) & (hue < 35) & (sat > 0.40) & (val > 0.40)
        brown = ~foliage & ((hue <= 22) | (hue >= 170)) & (sat > 0.45) & (val > 0.08) & (val < 0.45)

        crowns = self._crowns(foliage, healthy, h * w, min(h, w))
        min_area = max(12, self.min_region_fraction * h * w)
        merge = _odd(0.012 * min(h, w))

        yellow_score = 0.5 * np.clip((sat - 0.40) / 0.35, 0, 1) + 0.5 * np.clip(1 - np.abs(hue - 26) / 12, 0, 1)
        brown_score = 0.5 * np.clip((0.45 - val) / 0.30, 0, 1) + 0.5 * np.clip((sat - 0.45) / 0.40, 0, 1)

        found = []
        for name, mask, score in (("abiotic", yellow & crowns, yellow_score), ("disease", brown & crowns, brown_score)):
            found += self._regions(name, mask, score, min_area, merge, scale, width, height)
        found.sort(key=lambda d: (d.y, d.x, d.name))
        return found

    def _crowns(self, foliage, healthy, area, side) -> np.ndarray:
        mask = foliage.astype(np.uint8) * 255
        mask = cv2.morphologyEx(mask, cv2.MORPH_CLOSE, _ellipse(_odd(0.04 * side)))
        mask = cv2.morphologyEx(mask, cv2.MORPH_OPEN, _ellipse(_odd(0.01 * side)))
        contours, _ = cv2.findContours(mask, cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_SIMPLE)
        crowns = np.zeros_like(mask)
        for contour in contours:
            if cv2.contourArea(contour) < self.min_crown_fraction * area:
                continue
            crown = np.zeros_like(mask)
            cv2.drawContours(crown, [contour], -1, 255, cv2.FILLED)  # filled: lesions inside count
            inside = crown > 0
            if healthy[inside].mean() >= self.min_healthy_share:
                crowns |= crown
        return crowns > 0

    def _regions(self, name, mask, score, min_area, merge, scale, width, height) -> List[Detection]:
        raw = mask.astype(np.uint8) * 255
        joined = cv2.morphologyEx(raw, cv2.MORPH_CLOSE, _ellipse(merge))
        joined = cv2.morphologyEx(joined, cv2.MORPH_OPEN, _ellipse(3))
        count, labels, stats, _ = cv2.connectedComponentsWithStats(joined, connectivity=8)
        found = []
        for label in range(1, count):
            x, y, w, h, area = stats[label]
            if area < min_area:
                continue
            member = (labels == label) & mask
            if not member.any():
                continue
            confidence = 0.35 + 0.6 * float(score[member].mean())
            x0, y0 = int(np.floor(x / scale)), int(np.floor(y / scale))
            x1, y1 = min(width, int(np.ceil((x + w) / scale))), min(height, int(np.ceil((y + h) / scale)))
            found.append(Detection(name, round(confidence, 2), x0, y0, x1 - x0, y1 - y0))
        return found
