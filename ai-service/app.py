"""Entry found by `python3 -m flask run` in this folder (Flask calls create_app)."""

from aiservice.server import create_app

__all__ = ["create_app"]
