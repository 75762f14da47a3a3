"""Reading the drone image and writing its annotated copy.

Files go through numpy and OpenCV's in-memory codecs, so paths with any characters work on every system.
"""

import os
import tempfile

import cv2
import numpy as np

from .limits import MAX_FILE_BYTES

WRITABLE_EXTENSIONS = {".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".webp"}


class ImageFileError(Exception):
    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status
        self.message = message


def read_image(path: str) -> np.ndarray:
    if not os.path.exists(path):
        raise ImageFileError(404, f"no file at {path}")
    if not os.path.isfile(path):
        raise ImageFileError(400, f"{path} is not a file")
    try:
        size = os.path.getsize(path)
        if size > MAX_FILE_BYTES:
            raise ImageFileError(413, f"{path} is a file of {size // (1024 * 1024)} MiB, larger than "
                                      f"{MAX_FILE_BYTES // (1024 * 1024)} MiB")
        data = np.fromfile(path, dtype=np.uint8)
    except OSError as e:
        raise ImageFileError(403, f"cannot read {path}: {e.strerror or e}") from e
    try:
        image = cv2.imdecode(data, cv2.IMREAD_COLOR) if data.size else None
    except cv2.error as e:
        # The decoder's pixel limit (OPENCV_IO_MAX_IMAGE_PIXELS) refuses the frame its header names.
        if "CV_IO_MAX_IMAGE_PIXELS" in str(e):
            limit = int(os.environ.get("OPENCV_IO_MAX_IMAGE_PIXELS", "0"))
            raise ImageFileError(413, f"{path} has a frame larger than {limit:,} pixels") from e
        raise ImageFileError(422, f"{path} is not an image that can be decoded: {e}") from e
    if image is None:
        raise ImageFileError(422, f"{path} is not an image that can be decoded (JPEG, PNG, TIFF, BMP, WebP)")
    return image


def _is_utf8_text(name: str) -> bool:
    """False for a name with bytes that are not UTF-8 (kept by Python as lone surrogates)."""
    try:
        name.encode("utf-8")
        return True
    except UnicodeEncodeError:
        return False


def write_annotated_copy(output_root: str, source_path: str, image: np.ndarray) -> str:
    """Writes the copy into a new folder of its own, since the client deletes that folder after reading it."""
    os.makedirs(output_root, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="annotated-", dir=output_root)
    stem, ext = os.path.splitext(os.path.basename(source_path))
    if not _is_utf8_text(stem):
        stem = "image"  # the client gets a plain name it can open, whatever the source name's bytes
    ext = ext.lower()
    if ext not in WRITABLE_EXTENSIONS:
        ext = ".png"
    params = [cv2.IMWRITE_JPEG_QUALITY, 90] if ext in (".jpg", ".jpeg") else []
    ok, encoded = cv2.imencode(ext, image, params)
    if not ok:
        ext = ".png"
        ok, encoded = cv2.imencode(ext, image)
    path = os.path.join(folder, (stem or "image") + ext)
    encoded.tofile(path)
    return os.path.abspath(path)
