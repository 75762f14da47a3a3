#!/usr/bin/env python3
"""A local tile server double for the map tests and screenshots.

Answers every GET with a 256 x 256 PNG (drawn from the tile numbers found in the path), counts
the requests per path and keeps the last User-Agent. Special paths:
  /__stats   JSON {"requests": {path: count}, "total": n, "userAgent": "..."}
  /__reset   forgets the counts
  /__outage?on=1 (or on=0)  starts (ends) an outage: every tile is answered 503 while it lasts
  /__redirect?to=URL   answers 302 to the URL
  /__text              a 200 answer that is no image
  /__fake.jpg          a JPEG signature followed by bytes that are no JPEG
  /__huge              announces 2 GiB of PNG and sends them slowly, until the client goes
Paths containing "/missing/" answer 404. Binds port 0 (or --port) and prints the port on the first
line of standard output.
"""
import argparse
import io
import json
import re
import threading
import time
from urllib.parse import parse_qs, urlsplit
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

try:
    from PIL import Image, ImageDraw
except ImportError:  # plain grey tiles without Pillow
    Image = None

LOCK = threading.Lock()
COUNTS = {}
USER_AGENT = {"value": ""}
OUTAGE = {"on": False}
PALETTE = [(205, 222, 196), (214, 228, 205), (196, 214, 188), (222, 230, 214)]


def tile_numbers(path):
    google = re.search(r"!1i(-?\d+)!2i(-?\d+)!3i(-?\d+)", path)
    if google:
        z, x, y = google.groups()
        return int(z), int(x), int(y)
    xyz = re.search(r"/(-?\d+)/(-?\d+)/(-?\d+)(?:@2x)?(?:\.png)?$", path.split("?")[0])
    if xyz:
        z, x, y = xyz.groups()
        return int(z), int(x), int(y)
    return 0, 0, 0


def draw_tile(path):
    z, x, y = tile_numbers(path)
    if Image is None:
        return bytes.fromhex(
            "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de"
            "0000000c4944415408d763f8fffd3f0005fe02fea7d6a0c20000000049454e44ae426082")
    colour = PALETTE[(x + 2 * y) % len(PALETTE)]
    if "/maps/vt/" in path:
        colour = (236, 232, 224)
    image = Image.new("RGB", (256, 256), colour)
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, 255, 255], outline=(150, 170, 150))
    draw.line([(0, 128), (255, 140)], fill=(250, 250, 250), width=6)
    draw.line([(90 + (x % 3) * 20, 0), (120, 255)], fill=(250, 240, 200), width=4)
    draw.text((8, 8), f"{z}/{x}/{y}", fill=(90, 100, 90))
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type, cache=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if cache:
            self.send_header("Cache-Control", "public, max-age=86400")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("/__stats"):
            with LOCK:
                body = json.dumps({"requests": COUNTS, "total": sum(COUNTS.values()),
                                   "userAgent": USER_AGENT["value"]}).encode()
            self.send_body(200, body, "application/json")
            return
        if self.path.startswith("/__reset"):
            with LOCK:
                COUNTS.clear()
            self.send_body(200, b"{}", "application/json")
            return
        if self.path.startswith("/__outage"):
            with LOCK:
                OUTAGE["on"] = "on=1" in self.path
            self.send_body(200, b"{}", "application/json")
            return
        if self.path.startswith("/__redirect"):
            target = parse_qs(urlsplit(self.path).query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/__text"):
            self.send_body(200, b"<html>no picture here</html>", "text/html")
            return
        if self.path.startswith("/__fake.jpg"):
            self.send_body(200, b"\xff\xd8\xff" + b"not a jpeg at all" * 64, "image/jpeg")
            return
        if self.path.startswith("/__huge"):
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(2 << 30))
            self.end_headers()
            try:
                self.wfile.write(bytes.fromhex("89504e470d0a1a0a"))
                for _ in range(600):
                    self.wfile.write(b"\0" * 65536)
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
            return
        with LOCK:
            COUNTS[self.path] = COUNTS.get(self.path, 0) + 1
            USER_AGENT["value"] = self.headers.get("User-Agent", "")
            outage = OUTAGE["on"]
        if outage:
            self.send_body(503, b"outage", "text/plain")
            return
        if "/missing/" in self.path:
            self.send_body(404, b"no such tile", "text/plain")
            return
        self.send_body(200, draw_tile(self.path), "image/png", cache=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
