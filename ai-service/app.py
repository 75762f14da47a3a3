"""Entry found by `python3 -m flask run` in this folder (Flask calls create_app)."""

try:
    from aiservice.server import create_app
except ImportError as e:
    if e.name not in ("cv2", "numpy"):
        raise
    raise ImportError(f"the AI service needs numpy and OpenCV, and the Python module {e.name} is missing: install "
                      "Debian's python3-numpy and python3-opencv, or pip install -r requirements.txt") from e

__all__ = ["create_app"]
