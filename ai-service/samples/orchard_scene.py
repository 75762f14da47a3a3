"""Synthetic aerial orchard scenes: tree crowns on soil, with yellowing patches and brown lesions.

Used by make_samples.py and by the service's tests. Images are BGR (OpenCV's order); every drawing
function returns the box (x, y, width, height) of what it drew.
"""

import cv2
import numpy as np

SOIL = (86, 118, 150)           # tan
DARK_SOIL = (52, 72, 96)        # damp or shaded ground
GREENS = [(40, 120, 45), (50, 140, 60), (35, 105, 40), (60, 150, 75), (45, 130, 90)]
YELLOWS = [(60, 200, 215), (50, 185, 200), (80, 215, 225), (45, 170, 190)]
BROWNS = [(30, 55, 90), (25, 45, 80), (35, 60, 100)]


def soil(height: int, width: int, rng: np.random.Generator, colour=SOIL) -> np.ndarray:
    base = np.empty((height, width, 3), np.float32)
    base[:] = colour
    coarse = cv2.resize(rng.normal(0, 10, (height // 32 + 1, width // 32 + 1)).astype(np.float32),
                        (width, height), interpolation=cv2.INTER_CUBIC)
    fine = rng.normal(0, 4, (height, width)).astype(np.float32)
    base += (coarse + fine)[..., None]
    return np.clip(base, 0, 255).astype(np.uint8)


def _blob(center, radius, rng, roughness=0.18, points=28):
    angles = np.linspace(0, 2 * np.pi, points, endpoint=False)
    radii = radius * (1 + roughness * rng.uniform(-1, 1, points))
    radii = np.convolve(np.r_[radii[-2:], radii, radii[:2]], np.ones(5) / 5, mode="valid")
    xs = center[0] + radii * np.cos(angles)
    ys = center[1] + radii * np.sin(angles)
    return np.stack([xs, ys], axis=1).round().astype(np.int32)


def _textured_fill(image, polygon, palette, rng, leaf=5):
    mask = np.zeros(image.shape[:2], np.uint8)
    cv2.fillPoly(mask, [polygon], 255)
    x, y, w, h = cv2.boundingRect(polygon)
    layer = image.copy()
    cv2.fillPoly(layer, [polygon], palette[0])
    for _ in range(max(8, w * h // (leaf * leaf * 2))):
        cx, cy = int(rng.integers(x, x + w)), int(rng.integers(y, y + h))
        colour = palette[int(rng.integers(len(palette)))]
        axes = (int(rng.integers(2, leaf + 1)), int(rng.integers(2, leaf + 1)))
        cv2.ellipse(layer, (cx, cy), axes, float(rng.uniform(0, 180)), 0, 360, colour, cv2.FILLED)
    image[mask > 0] = layer[mask > 0]
    return (x, y, w, h)


def crown(image, center, radius, rng):
    """A healthy tree crown of green leaves."""
    return _textured_fill(image, _blob(center, radius, rng), GREENS, rng)


def yellow_patch(image, center, radius, rng):
    """Chlorotic foliage: a yellowing patch, drawn on a crown."""
    return _textured_fill(image, _blob(center, radius, rng, roughness=0.12), YELLOWS, rng, leaf=4)


def lesion(image, center, radius, rng):
    """A dark brown lesion, drawn on a crown."""
    return _textured_fill(image, _blob(center, radius, rng, roughness=0.1, points=16), BROWNS, rng, leaf=3)


def dark_ground(image, center, radius, rng):
    """A dark brown patch of bare ground, away from any tree."""
    return _textured_fill(image, _blob(center, radius, rng), [DARK_SOIL, BROWNS[0]], rng)


def finish(image):
    """A touch of blur, as a drone camera would give."""
    return cv2.GaussianBlur(image, (3, 3), 0)
