"""Reference AI service of Verdalis Kernvista: finds crop stress conditions in drone images."""

import os as _os

from .limits import MAX_IMAGE_PIXELS as _MAX_IMAGE_PIXELS

# OpenCV reads its decoder's pixel limit once, when it is loaded: set it before anything imports cv2, so
# that a small file whose header claims a huge frame is refused rather than decoded into gigabytes.
_os.environ.setdefault("OPENCV_IO_MAX_IMAGE_PIXELS", str(_MAX_IMAGE_PIXELS))
