#!/usr/bin/env python3
"""A local HTTP peer for the HTTP client's tests.

Every verb on any path is answered with JSON describing the request: {"method", "path", "headers",
"length", "sha256"}; the body is read in pieces and only hashed, so a large upload costs no memory.
The query sets the answer:
  status=N&reason=TEXT   the status line (default 200 OK)
  delay=SECONDS          waits before answering
  header=NAME:VALUE      an extra answer header (may repeat)
  drop=1                 closes the connection without answering
  tag=T&failures=N       the status, delay, headers and drop apply only to the first N requests
                         carrying tag T; the later ones are answered 200 at once. The answer's
                         "attempt" is the request's number among those of its tag, from 1.
HEAD gets the headers only. Binds port 0 and prints the port on the first line of standard output.
"""
import hashlib
import json
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


TAG_COUNTS = {}
TAG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        remaining = int(self.headers.get("Content-Length") or 0)
        digest = hashlib.sha256()
        length = 0
        while remaining > 0:
            piece = self.rfile.read(min(remaining, 1 << 20))
            if not piece:
                break
            digest.update(piece)
            length += len(piece)
            remaining -= len(piece)
        return length, digest.hexdigest()

    def answer(self):
        length, sha256 = self.read_body()
        query = parse_qs(urlsplit(self.path).query)
        attempt = 1
        if "tag" in query:
            with TAG_LOCK:
                attempt = TAG_COUNTS.get(query["tag"][0], 0) + 1
                TAG_COUNTS[query["tag"][0]] = attempt
            if attempt > int(query.get("failures", ["0"])[0]):
                query = {}
        if query.get("drop") == ["1"]:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "delay" in query:
            time.sleep(float(query["delay"][0]))
        status = int(query.get("status", ["200"])[0])
        reason = query.get("reason", [None])[0]
        body = json.dumps({
            "method": self.command,
            "path": self.path,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "length": length,
            "sha256": sha256,
            "attempt": attempt,
        }).encode()
        self.send_response(status, reason)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for extra in query.get("header", []):
            name, _, value = extra.partition(":")
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = answer


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
